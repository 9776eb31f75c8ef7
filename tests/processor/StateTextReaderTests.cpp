#include "processor/StateTextReader.h"
#include "tests/support/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> framework (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

std::unique_ptr<juce::XmlElement> ours (const juce::MemoryBlock& block)
{
    return readStateText (block.getData(), static_cast<int> (block.getSize()));
}

std::string textOf (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}
} // namespace

// Values with references are read here, the rest by the framework: the document must be the one
// the framework reads, to every attribute, text and element, wherever the values lie among
// elements, text, CDATA and comments (which the numbering of elements must pass over).
TEST (StateTextReader, ReadsWhatTheFrameworksReaderReads)
{
    using hostile_states::repeated;

    const std::string cases[] {
        R"(<MORVELS a="&quot;x&lt;y&gt;z&amp;&apos;" b="plain" c="&amp;"/>)",
        R"(<MORVELS><PARAM id="time" value="7&#48;0"/><N t="&#233;&#x20AC;&#x1F600;&#65;&#x10FFFF;"/></MORVELS>)",
        std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- <x a=\"&amp;\"/> --> <MORVELS r=\"&lt;\">")
            + "<a x=\"&amp;1\"><b y=\"2\" z=\"&lt;3\"/>text &amp; more<![CDATA[<c q=\"&amp;\">]]></a>"
            + "<!-- <d w=\"&amp;\"/> --><e v='\"&apos;\"' w=\"'&quot;'\"/><f><g><h k=\"&gt;\"/></g></f>"
            + "<i k=\"x;y&amp;;z\" l=\"\" m=\"&amp;amp;\"/></MORVELS>",
        "<MORVELS><N t=\"a\tb\r\nc &amp;\n<>'\" u='raw \"quotes\" &#x22;'/></MORVELS>",
        "<MORVELS><N t=\"" + repeated ("&quot;", 1000) + "\"/><N t=\"" + repeated ("a&#x1F600;", 500)
            + "\"/></MORVELS>",
        // Where the document ends, the reader stops: at the root's closing tag, at a zero byte.
        std::string ("<MORVELS a=\"&amp;\"/>") + '\0' + "<x a=\"&amp;\"/>",
        R"(<MORVELS a="&amp;"/><x b="&lt;"/>)",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        const auto block = hostile_states::blockOf (text);
        const auto expected = framework (block);
        const auto read = ours (block);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (read, nullptr);
        EXPECT_TRUE (read->isEquivalentTo (expected.get(), false));
        EXPECT_EQ (textOf (*read), textOf (*expected));
    }
}

// Of a name an element repeats, only the first counts in a restore: that one reads as the
// framework reads it.
TEST (StateTextReader, TheFirstOfARepeatedNameReadsAsTheFrameworkReadsIt)
{
    const auto block = hostile_states::blockOf (
        R"(<MORVELS><PARAM id="mix" value="0.&#53;" value="0.2&#53;"/><PARAM id="t&#105;me" id="tempo"/></MORVELS>)");
    const auto expected = framework (block);
    const auto read = ours (block);
    ASSERT_NE (read, nullptr);

    for (int child = 0; child < 2; ++child)
    {
        const auto* element = read->getChildElement (child);
        ASSERT_EQ (element->getNumAttributes(), expected->getChildElement (child)->getNumAttributes());
        EXPECT_EQ (element->getAttributeValue (0), expected->getChildElement (child)->getAttributeValue (0));
    }

    EXPECT_EQ (read->getChildElement (0)->getStringAttribute ("value"), "0.5");
    EXPECT_EQ (read->getChildElement (1)->getStringAttribute ("id"), "time");
}

// A block that the check refuses never reaches the framework's reader, nor is anything read of it.
TEST (StateTextReader, GivesNothingForABlockTheCheckRefuses)
{
    for (const std::string text :
         { R"(<MORVELS a="&x;"/>)", R"(<MORVELS a="&#0;"/>)", R"(<MORVELS a="&AMP;"/>)", R"(<MORVELS a="&quot;">)" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (ours (hostile_states::blockOf (text)), nullptr);
    }

    EXPECT_EQ (readStateText (nullptr, 0), nullptr);
}
