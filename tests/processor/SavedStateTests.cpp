#include "processor/DelaySuiteProcessor.h"
#include "processor/SavedValueText.h"
#include "processor/StateTextCheck.h"
#include "tests/support/HostileStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace
{
const std::vector<std::pair<const char*, float>> defaultsInIdOrder {
    { "age", 0.0f },      { "bypass", 0.0f },  { "character", 0.55f }, { "direction", 0.0f },
    { "division", 6.0f }, { "drift", 0.12f },  { "mix", 0.3f },        { "mode", 0.0f },
    { "output", 0.0f },   { "pattern", 0.0f }, { "rate", 2.0f },       { "repeats", 0.52f },
    { "spread", 0.65f },  { "sync", 0.0f },    { "tempo", 120.0f },    { "time", 375.0f },
};

// A value for every parameter that differs from its default and lies on its step.
const std::vector<std::pair<const char*, float>> changedValues {
    { "mode", 2.0f },      { "time", 1234.0f },   { "repeats", 0.8f }, { "character", 0.2f },
    { "drift", 0.9f },     { "spread", 0.1f },    { "mix", 0.75f },    { "sync", 1.0f },
    { "division", 11.0f }, { "direction", 2.0f }, { "age", 1.0f },     { "pattern", 3.0f },
    { "rate", 4.0f },      { "output", -7.5f },   { "tempo", 87.5f },  { "bypass", 1.0f },
};

uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData()) + offset;
    return static_cast<uint32_t> (bytes[0]) | (static_cast<uint32_t> (bytes[1]) << 8)
        | (static_cast<uint32_t> (bytes[2]) << 16) | (static_cast<uint32_t> (bytes[3]) << 24);
}

// A block in the saved layout around any text, with any length field.
juce::MemoryBlock blockWith (const juce::String& text, std::optional<uint32_t> lengthField = {},
                             uint32_t magic = 0x21324356)
{
    const auto utf8 = text.toStdString();
    const auto length = lengthField.value_or (static_cast<uint32_t> (utf8.size()));
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (length));
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The same around bytes that need not be text at all.
juce::MemoryBlock blockWithBytes (std::string_view bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (bytes.size()));
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// What a host hears of parameter changes: the IDs in the order they were told.
class HostChanges final : public juce::AudioProcessorListener
{
public:
    explicit HostChanges (juce::AudioProcessor& p) :
        processor (p)
    {
        processor.addListener (this);
    }
    ~HostChanges() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        ids.push_back (parameter->paramID.toStdString());
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::string> ids;

private:
    juce::AudioProcessor& processor;
};

class SavedState : public testing::Test
{
protected:
    float valueOf (const char* id) const { return processor.parameterState.getRawParameterValue (id)->load(); }

    void set (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void setAll (const std::vector<std::pair<const char*, float>>& values)
    {
        for (const auto& [id, value] : values)
            set (id, value);
    }

    void expectAll (const std::vector<std::pair<const char*, float>>& values) const
    {
        for (const auto& [id, value] : values)
            EXPECT_NEAR (valueOf (id), value, 1e-4f) << id;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    bool restoreTaken (const juce::MemoryBlock& block)
    {
        return processor.restoreState (block.getData(), static_cast<int> (block.getSize()));
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                       static_cast<int> (readLittleEndian32 (block, 4))));
    }

    DelaySuiteProcessor processor;
};
} // namespace

TEST_F (SavedState, NewInstanceSavesTheDocumentedLayout)
{
    const auto block = save();
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (readLittleEndian32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text =
        juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8, static_cast<int> (block.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MORVELS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MORVELS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (defaultsInIdOrder.size()));

    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        const auto& [id, value] = defaultsInIdOrder[static_cast<size_t> (i)];
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getStringAttribute ("id"), juce::String (id));
        EXPECT_NEAR (child->getDoubleAttribute ("value"), value, 1e-6) << id;
    }
}

// The whole block, byte for byte. Each value is the double of the float the parameter holds, as
// the framework's var writes doubles; the framework snaps each default onto its step first, which
// moves some by one float ("repeats": 0.52f becomes 0.52000004f).
TEST_F (SavedState, NewInstanceSavesTheseBytes)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MORVELS>"
                              "<PARAM id=\"age\" value=\"0.0\"/>"
                              "<PARAM id=\"bypass\" value=\"0.0\"/>"
                              "<PARAM id=\"character\" value=\"0.550000011920929\"/>"
                              "<PARAM id=\"direction\" value=\"0.0\"/>"
                              "<PARAM id=\"division\" value=\"6.0\"/>"
                              "<PARAM id=\"drift\" value=\"0.1200000047683716\"/>"
                              "<PARAM id=\"mix\" value=\"0.300000011920929\"/>"
                              "<PARAM id=\"mode\" value=\"0.0\"/>"
                              "<PARAM id=\"output\" value=\"0.0\"/>"
                              "<PARAM id=\"pattern\" value=\"0.0\"/>"
                              "<PARAM id=\"rate\" value=\"2.0\"/>"
                              "<PARAM id=\"repeats\" value=\"0.5200000405311584\"/>"
                              "<PARAM id=\"spread\" value=\"0.6500000357627869\"/>"
                              "<PARAM id=\"sync\" value=\"0.0\"/>"
                              "<PARAM id=\"tempo\" value=\"120.0\"/>"
                              "<PARAM id=\"time\" value=\"375.0\"/>"
                              "</MORVELS>";

    const auto asBytes = [] (const juce::MemoryBlock& block)
    { return std::string (static_cast<const char*> (block.getData()), block.getSize()); };

    EXPECT_EQ (asBytes (save()), asBytes (blockWith (text)));
}

// The room a restore keeps for values rests on these bounds: no value a parameter can take is
// saved in a longer text, and some value reaches the bound, so it keeps no more room than a real
// project can need. Every step of every parameter is reached through the host's 0..1 values.
TEST_F (SavedState, NoValueIsSavedLongerThanTheLongestTextOfItsParameter)
{
    const auto textOf = [] (float value) { return juce::var (static_cast<double> (value)).toString(); };

    for (const auto& [id, defaultValue] : defaultsInIdOrder)
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.parameterState.getParameter (id);
        const auto longest = longestSavedValueText (*parameter);
        const auto& range = parameter->getNormalisableRange();
        const auto points = static_cast<int> (std::lround ((range.end - range.start) / range.interval)) * 4;

        // A new instance's value, as it saves it.
        auto longestSeen = textOf (valueOf (id));
        EXPECT_LE (longestSeen.length(), longest) << longestSeen;

        for (int point = 0; point <= points; ++point)
        {
            parameter->setValueNotifyingHost (static_cast<float> (point) / static_cast<float> (points));
            const auto text = textOf (valueOf (id));
            ASSERT_LE (text.length(), longest) << text;
            longestSeen = text.length() > longestSeen.length() ? text : longestSeen;
        }

        EXPECT_EQ (longestSeen.length(), longest) << "no value reaches the bound";

        // The save writes the value in that very text.
        set (id, longestSeen.getFloatValue());
        const auto saved = xmlOf (save());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getChildByAttribute ("id", id)->getStringAttribute ("value"), longestSeen);
    }

    // A range with no steps gets the longest text of any double: at the ends of each form.
    for (const double value : { -1.2345678901234567e-300, -0.000012345678901234567, -1.2345678901234567e300,
                                -0.99999999999999994, -123456.78901234567, 5e-324 })
        EXPECT_LE (juce::var (value).toString().length(), longestSavedDoubleText) << value;

    EXPECT_EQ (juce::var (-1.2345678901234567e-300).toString().length(), longestSavedDoubleText);
    EXPECT_EQ (juce::var (-0.000012345678901234567).toString().length(), longestSavedDoubleText);
}

TEST_F (SavedState, RoundTripRestoresEveryParameter)
{
    setAll (changedValues);
    const auto block = save();

    setAll (defaultsInIdOrder);
    expectAll (defaultsInIdOrder);

    restore (block);
    expectAll (changedValues);

    // A second instance, as when a project is reopened.
    DelaySuiteProcessor reopened;
    reopened.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    for (const auto& [id, value] : changedValues)
        EXPECT_NEAR (reopened.parameterState.getRawParameterValue (id)->load(), value, 1e-4f) << id;
}

TEST_F (SavedState, UnusableBlocksChangeNothing)
{
    setAll (changedValues);
    const auto good = save();
    setAll (defaultsInIdOrder);
    const auto text = xmlOf (good)->toString (juce::XmlElement::TextFormat().singleLine());

    struct BadBlock
    {
        const char* name;
        juce::MemoryBlock block;
    };

    const std::vector<BadBlock> cases {
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "wrong magic", blockWith (text, {}, 0x21324357) },
        { "length zero", blockWith (text, 0u) },
        { "length with the top bit set", blockWith (text, 0x80000000u | static_cast<uint32_t> (text.length())) },
        { "not xml", blockWith ("this is not xml at all") },
        { "other root", blockWith ("<OTHER><PARAM id=\"time\" value=\"1000\"/></OTHER>") },
        // A damaged project: good XML, then a byte that starts a character which never ends.
        { "text that is not UTF-8", blockWithBytes ("<MORVELS><PARAM id=\"time\" value=\"1000\"/></MORVELS>\xf0") },
        { "stray byte inside an element",
          blockWithBytes ("<MORVELS><PARAM id=\"time\" value=\"1000\"/><P\xff\xff\xff\xff></MORVELS>") },
        // Text after a processing instruction inside an element, which the framework's XML
        // reader never gets past.
        { "processing instruction inside",
          blockWith ("<MORVELS><PARAM id=\"time\" value=\"1000\"/><?note x?>text</MORVELS>") },
        { "second declaration",
          blockWith ("<?xml version=\"1.0\"?><MORVELS><PARAM id=\"time\" value=\"1000\"/><?xml version=\"1.0\"?>"
                     "</MORVELS>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (restoreTaken (c.block));
        expectAll (defaultsInIdOrder);
    }
}

// The check reads the text a byte at a time and the framework's reader a character at a time:
// they agree only on well-formed UTF-8. Each sequence stands in an attribute value of a good block.
TEST_F (SavedState, OnlyWellFormedUtf8IsTaken)
{
    struct Sequence
    {
        const char* name;
        std::string_view bytes;
        bool taken;
    };

    const Sequence sequences[] {
        { "two bytes", "\xc2\xa9", true },
        { "three bytes", "\xe2\x82\xac", true },
        { "last before the surrogates", "\xed\x9f\xbf", true },
        { "first after the surrogates", "\xee\x80\x80", true },
        { "first of four bytes", "\xf0\x90\x80\x80", true },
        { "last of Unicode", "\xf4\x8f\xbf\xbf", true },
        // Overlong forms of ASCII, which the reader decodes as the ASCII they spell: a quote that
        // would close the value early, and a '<' (which nests elements where the check sees text).
        { "quote in two bytes", "\xc0\xa7", false },
        { "'<' in two bytes", "\xc1\xbc", false },
        { "'<' in three bytes", "\xe0\x80\xbc", false },
        { "'<' in four bytes", "\xf0\x80\x80\xbc", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "past Unicode", "\xf4\x90\x80\x80", false },
        { "lead of past Unicode", "\xf5\x80\x80\x80", false },
        { "lone continuation", "\x80", false },
        { "cut short", "\xe2\x82", false },
    };

    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        set ("time", 800.0f);
        const auto text = std::string (R"(<MORVELS><PARAM id="time" value="700" note=')") + std::string (sequence.bytes)
            + R"('/></MORVELS>)";
        const auto block = blockWithBytes (text);
        EXPECT_EQ (restoreTaken (block), sequence.taken);
        EXPECT_FLOAT_EQ (valueOf ("time"), sequence.taken ? 700.0f : 800.0f);
    }
}

TEST_F (SavedState, NullDataIsRefusedWhateverSizeComesWithIt)
{
    // A host bug, not a block: nothing may be read through the pointer.
    setAll (changedValues);

    for (const int size : { 0, 8, 9, 100, 1 << 20 })
    {
        SCOPED_TRACE (size);
        EXPECT_FALSE (processor.restoreState (nullptr, size));
        processor.setStateInformation (nullptr, size);
        expectAll (changedValues);
    }
}

TEST_F (SavedState, LengthBeyondTheDataReadsToTheEnd)
{
    restore (blockWith ("<MORVELS><PARAM id=\"time\" value=\"999\"/></MORVELS>", 100000u));
    EXPECT_FLOAT_EQ (valueOf ("time"), 999.0f);
}

TEST_F (SavedState, LowerCaseRootIsAcceptedAndSavedAgain)
{
    restore (blockWith ("<morvels><PARAM id=\"mix\" value=\"0.9\"/></morvels>"));
    EXPECT_NEAR (valueOf ("mix"), 0.9f, 1e-6f);
    EXPECT_EQ (xmlOf (save())->getTagName(), "morvels");
}

TEST_F (SavedState, PartialBlockChangesOnlyWhatItNames)
{
    setAll (changedValues);
    restore (blockWith ("<MORVELS><PARAM id=\"tempo\" value=\"95.5\"/></MORVELS>"));

    for (const auto& [id, value] : changedValues)
        EXPECT_NEAR (valueOf (id), std::string (id) == "tempo" ? 95.5f : value, 1e-4f) << id;
}

TEST_F (SavedState, SaveAfterAPartialBlockWritesEveryParameterWithItsValue)
{
    // A project saved after loading a partial preset must reopen as it was, not with the
    // parameters the preset left out at their defaults: each is written with its value, the
    // element of the block first, then the others in ID order.
    setAll (changedValues);
    restore (blockWith ("<MORVELS><PARAM id=\"tempo\" value=\"95.5\"/></MORVELS>"));

    const auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 16);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "tempo");

    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        EXPECT_NEAR (child->getDoubleAttribute ("value"), valueOf (id.toRawUTF8()), 1e-6) << id;
    }

    DelaySuiteProcessor reopened;
    const auto saved = save();
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const auto& [id, value] : changedValues)
        EXPECT_NEAR (reopened.parameterState.getRawParameterValue (id)->load(),
                     std::string (id) == "tempo" ? 95.5f : value, 1e-4f)
            << id;
}

TEST_F (SavedState, EveryChildNamingAParameterCountsAndTheLastDecidesWithOneChangeAtMost)
{
    // Elements of any type are matched by their "id"; the last one naming a parameter decides;
    // one without a number keeps the parameter; the host hears of each parameter once at most.
    struct Case
    {
        const char* name;
        const char* children;
        float expectedTime;
        int timeChanges;
    };

    const Case cases[] {
        { "other type with a value", R"(<NOTE id="time" value="900"/>)", 900.0f, 1 },
        { "other type without a value after a value", R"(<PARAM id="time" value="700"/><NOTE id="time"/>)", 800.0f, 0 },
        { "value after an element without one", R"(<NOTE id="time"/><PARAM id="time" value="700"/>)", 700.0f, 1 },
        { "two values", R"(<PARAM id="time" value="500"/><PARAM id="time" value="600"/>)", 600.0f, 1 },
        { "value then not a number", R"(<PARAM id="time" value="500"/><PARAM id="time" value="abc"/>)", 800.0f, 0 },
        { "same value as now", R"(<PARAM id="time" value="800"/>)", 800.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("time", 800.0f);
        HostChanges heard (processor);

        EXPECT_TRUE (restoreTaken (blockWith (juce::String ("<MORVELS>") + c.children + "</MORVELS>")));
        EXPECT_FLOAT_EQ (valueOf ("time"), c.expectedTime);
        EXPECT_EQ (std::count (heard.ids.begin(), heard.ids.end(), "time"), c.timeChanges);
        EXPECT_EQ (heard.ids.size(), static_cast<size_t> (c.timeChanges)) << "no other parameter changes";

        // What is saved restores to the same in a new instance.
        DelaySuiteProcessor reopened;
        const auto saved = save();
        reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_FLOAT_EQ (reopened.parameterState.getRawParameterValue ("time")->load(), c.expectedTime);
    }
}

TEST_F (SavedState, UnknownElementsAreKeptAndSavedAgain)
{
    restore (blockWith ("<MORVELS><PARAM id=\"feedbackLegacy\" value=\"3\"/><PARAM id=\"time\" value=\"700\"/><NOTE "
                        "text=\"hi\"/></MORVELS>"));
    EXPECT_FLOAT_EQ (valueOf ("time"), 700.0f);

    const auto xml = xmlOf (save());
    ASSERT_NE (xml, nullptr);
    const auto* unknown = xml->getChildByAttribute ("id", "feedbackLegacy");
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->getStringAttribute ("value"), "3");
    EXPECT_NE (xml->getChildByName ("NOTE"), nullptr);
}

TEST_F (SavedState, ValuesArePulledIntoRange)
{
    restore (blockWith ("<MORVELS><PARAM id=\"time\" value=\"5000\"/><PARAM id=\"output\" value=\"-100\"/>"
                        "<PARAM id=\"mode\" value=\"7\"/><PARAM id=\"repeats\" value=\"2\"/></MORVELS>"));
    EXPECT_FLOAT_EQ (valueOf ("time"), 2000.0f);
    EXPECT_FLOAT_EQ (valueOf ("output"), -24.0f);
    EXPECT_FLOAT_EQ (valueOf ("mode"), 2.0f);
    EXPECT_NEAR (valueOf ("repeats"), 0.9f, 1e-6f);
}

TEST_F (SavedState, ElementWithoutValueKeepsTheParameter)
{
    set ("time", 800.0f);
    restore (blockWith ("<MORVELS><PARAM id=\"time\"/><PARAM id=\"mix\" value=\"0.5\"/></MORVELS>"));
    EXPECT_FLOAT_EQ (valueOf ("time"), 800.0f);
    EXPECT_NEAR (valueOf ("mix"), 0.5f, 1e-6f);
}

TEST_F (SavedState, ValueThatIsNotANumberKeepsTheParameterAndInfinitiesGoToTheEnds)
{
    for (const auto* notANumber : { "nan", "abc", "700abc", "", " ", "1,5", "0x10", "--1" })
    {
        SCOPED_TRACE (notANumber);
        set ("time", 800.0f);
        restore (blockWith (juce::String ("<MORVELS><PARAM id=\"time\" value=\"") + notANumber + "\"/></MORVELS>"));
        EXPECT_FLOAT_EQ (valueOf ("time"), 800.0f);
    }

    // Numbers as people and other writers spell them.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, float>> { { " 700 ", 700.0f },
                                                                                     { "+650", 650.0f },
                                                                                     { "1.2e3", 1200.0f },
                                                                                     { "1E3", 1000.0f } })
    {
        SCOPED_TRACE (text);
        restore (blockWith (juce::String ("<MORVELS><PARAM id=\"time\" value=\"") + text + "\"/></MORVELS>"));
        EXPECT_FLOAT_EQ (valueOf ("time"), expected);
    }

    // Numbers beyond any float or double go to the end of the range on their side, however
    // they are written; numbers too small for a double are zero.
    struct Extreme
    {
        const char* id;
        const char* text;
        float expected;
    };

    const Extreme extremes[] {
        { "mix", "inf", 1.0f },         { "tempo", "-inf", 30.0f },
        { "output", "1e300", 6.0f },    { "output", "1e400", 6.0f },
        { "output", "-1e400", -24.0f }, { "time", "123.4e99999", 2000.0f },
        { "time", "-0.5e400", 40.0f },  { "time", "1e99999999999999999999", 2000.0f },
        { "output", "1e-400", 0.0f },   { "output", "-1e-400", 0.0f },
        { "mix", "0.000e400", 0.0f },   { "mix", "12e-99999999999999999999", 0.0f },
    };

    for (const auto& extreme : extremes)
    {
        SCOPED_TRACE (extreme.text);
        set (extreme.id, 100.0f); // 100, or the end of the range nearest to it
        set ("output", -12.0f);
        restore (blockWith (juce::String ("<MORVELS><PARAM id=\"") + extreme.id + "\" value=\"" + extreme.text
                            + "\"/></MORVELS>"));
        EXPECT_FLOAT_EQ (valueOf (extreme.id), extreme.expected);
    }
}

TEST_F (SavedState, RepeatedAttributeCountsOnceAsItsFirst)
{
    // What was restored must be what is saved: a second instance restores the same again.
    EXPECT_TRUE (restoreTaken (blockWith ("<MORVELS><PARAM id=\"mix\" value=\"0.5\" value=\"0.25\"/>"
                                          "<PARAM id=\"time\" id=\"tempo\" value=\"700\"/></MORVELS>")));
    EXPECT_FLOAT_EQ (valueOf ("mix"), 0.5f);
    EXPECT_FLOAT_EQ (valueOf ("time"), 700.0f);
    EXPECT_FLOAT_EQ (valueOf ("tempo"), 120.0f);

    DelaySuiteProcessor second;
    const auto saved = save();
    second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const auto& [id, value] : defaultsInIdOrder)
        EXPECT_EQ (second.parameterState.getRawParameterValue (id)->load(), valueOf (id)) << id;
}

TEST_F (SavedState, WhatIsRestoredFromOddNamesSavesAStateThatRestoresTheSame)
{
    // A name spelt with an overlong UTF-8 sequence: whatever the restore makes of it, the next
    // save must give a block that a new instance restores to the same values.
    set ("time", 800.0f);
    EXPECT_FALSE (restoreTaken (blockWithBytes (
        "<MORVELS><PARAM id=\"time\" value=\"1000\"/><PAR\xc0\xb2 id=\"mix\" value=\"0.9\"/></MORVELS>")));
    EXPECT_FLOAT_EQ (valueOf ("time"), 800.0f);

    const auto saved = save();
    ASSERT_NE (xmlOf (saved), nullptr);

    DelaySuiteProcessor second;
    second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    for (const auto& [id, value] : defaultsInIdOrder)
        EXPECT_EQ (second.parameterState.getRawParameterValue (id)->load(), valueOf (id)) << id;
}

TEST_F (SavedState, LastOfRepeatedElementsCounts)
{
    restore (blockWith ("<MORVELS><PARAM id=\"time\" value=\"500\"/><PARAM id=\"time\" value=\"600\"/></MORVELS>"));
    EXPECT_FLOAT_EQ (valueOf ("time"), 600.0f);
}

TEST_F (SavedState, SaveAfterRestoreIsStable)
{
    setAll (changedValues);
    const auto first = save();
    restore (first);
    const auto second = save();
    EXPECT_EQ (first, second);
}

// Blocks from damaged or crafted projects: each is taken or refused as a whole, and a refused one
// leaves every parameter and the next save as they were.
TEST_F (SavedState, HostileBlocksAreTakenOrRefusedWhole)
{
    for (const size_t bytes : { size_t { 1 } << 10, size_t { 64 } << 10, size_t { 1000000 }, size_t { 4 } << 20 })
    {
        for (const auto& hostile : hostile_states::hostileStates (bytes))
        {
            SCOPED_TRACE (testing::Message() << hostile.shape << ", " << hostile.text.size() << " bytes");
            setAll (changedValues);
            const auto before = save();

            EXPECT_EQ (restoreTaken (hostile_states::blockOf (hostile.text)), hostile.taken);

            if (hostile.taken)
            {
                EXPECT_FLOAT_EQ (valueOf ("time"), 700.0f);
            }
            else
            {
                expectAll (changedValues);
                EXPECT_EQ (save(), before);
            }

            restore (blockWith ("<MORVELS/>")); // back to the layout of a new instance
        }
    }
}

// A whole project as the plug-in saves it, with "time" at 700: every parameter named, so its
// save has the same elements and attributes, and with values in the save's own text, the same
// bytes. `extra` goes before the root's closing tag.
std::string savedProjectWith (const std::string& extra)
{
    DelaySuiteProcessor other;
    auto* time = other.parameterState.getParameter ("time");
    time->setValueNotifyingHost (time->convertTo0to1 (700.0f));

    juce::MemoryBlock block;
    other.getStateInformation (block);
    auto text = std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    text.insert (text.rfind ("</MORVELS>"), extra);
    return text;
}

// The bytes a save's values leave free: for each parameter, how much shorter its text is than the
// longest the parameter can have.
int roomForValuesIn (const std::string& savedText)
{
    DelaySuiteProcessor parameters;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (savedText.data(), static_cast<int> (savedText.size())));
    int room = 0;

    for (const auto* child : xml->getChildIterator())
    {
        const auto* parameter = parameters.parameterState.getParameter (child->getStringAttribute ("id"));
        room += longestSavedValueText (*parameter) - child->getStringAttribute ("value").length();
    }

    return room;
}

// Each limit, at it and one past it, in a block that is otherwise an ordinary one. A block is
// taken only if its save is taken again with every value written at its longest: for a block of
// bytes, the room that leaves comes off the limit, whatever the values of the instance that
// restores it (here "time" is 800 where the block's is 700).
TEST_F (SavedState, BlocksAreTakenUpToEachLimitAndRefusedPastIt)
{
    using hostile_states::attributes;
    using hostile_states::repeated;
    const auto project = savedProjectWith ({});
    const int projectElements = 17;
    const int projectAttributes = 32;

    struct Limit
    {
        const char* what;
        std::function<std::string (int)> textWith;
        int limit;
    };

    const Limit limits[] {
        { "levels of elements",
          [&] (int levels) { return savedProjectWith (repeated ("<a>", levels - 1) + repeated ("</a>", levels - 1)); },
          StateTextLimits::maxDepth },
        { "levels of elements, the deepest closing itself",
          [&] (int levels)
          { return savedProjectWith (repeated ("<a>", levels - 2) + "<b/>" + repeated ("</a>", levels - 2)); },
          StateTextLimits::maxDepth },
        { "elements", [&] (int elements) { return savedProjectWith (repeated ("<a/>", elements - projectElements)); },
          StateTextLimits::maxElements },
        { "attributes on an element",
          [&] (int count) { return savedProjectWith ("<a" + attributes (count, "x") + "/>"); },
          StateTextLimits::maxAttributesPerElement },
        { "attributes in all",
          [&] (int count)
          {
              const auto perElement = StateTextLimits::maxAttributesPerElement;
              const auto rest = count - projectAttributes;
              return savedProjectWith (repeated ("<a" + attributes (static_cast<size_t> (perElement), "x") + "/>",
                                                 static_cast<size_t> (rest / perElement))
                                       + "<a" + attributes (static_cast<size_t> (rest % perElement), "y") + "/>");
          },
          StateTextLimits::maxAttributes },
        { "bytes in a block",
          [&] (int bytes)
          {
              const auto filler =
                  static_cast<size_t> (bytes - 9) - project.size() - std::string (R"(<N t=""/>)").size();
              return savedProjectWith (R"(<N t=")" + std::string (filler, 'v') + R"("/>)");
          },
          StateTextLimits::maxBlockBytes - roomForValuesIn (project) },
    };

    for (const auto& limit : limits)
    {
        for (const auto count : { limit.limit, limit.limit + 1 })
        {
            SCOPED_TRACE (testing::Message() << count << " " << limit.what);
            set ("time", 800.0f);
            EXPECT_EQ (restoreTaken (hostile_states::blockOf (limit.textWith (count))), count == limit.limit);
            EXPECT_FLOAT_EQ (valueOf ("time"), count == limit.limit ? 700.0f : 800.0f);
        }
    }
}

// Whatever a restore takes, the save that follows it is taken again, by a new instance too, with
// the same values and bytes: a project always reopens as it was saved. A block whose save would
// pass a limit (each quote becomes six bytes, each parameter the block leaves out one more
// element) is refused whole instead.
TEST_F (SavedState, TheSaveOfATakenBlockIsTakenAgain)
{
    using hostile_states::repeated;
    const std::string time = R"(<PARAM id="time" value="700"/>)";

    struct Case
    {
        const char* what;
        std::string text;
        bool taken;
    };

    const Case cases[] {
        { "100,000 quotes, saved in 600 KB",
          "<MORVELS>" + time + "<N t='" + std::string (100000, '"') + "'/></MORVELS>", true },
        { "200,000 quotes, saved in 1.2 MB",
          "<MORVELS>" + time + "<N t='" + std::string (200000, '"') + "'/></MORVELS>", false },
        { "characters outside ASCII, saved as references",
          "<MORVELS>" + time + "<N t=\"" + repeated ("\xf0\x9f\x98\x80", 30000) + "\"/></MORVELS>", true },
        { "the element limit with one parameter named",
          "<MORVELS>" + time + repeated ("<a/>", StateTextLimits::maxElements - 2) + "</MORVELS>", false },
        { "the element limit less the parameters the save adds",
          "<MORVELS>" + time + repeated ("<a/>", StateTextLimits::maxElements - 17) + "</MORVELS>", true },
        { "references and text", "<MORVELS>" + time + R"(<N t="&quot;&lt;&#233;&#x1F600;">a &amp; b</N></MORVELS>)",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set ("time", 800.0f);
        set ("mix", 0.75f);
        ASSERT_EQ (restoreTaken (hostile_states::blockOf (c.text)), c.taken);
        EXPECT_FLOAT_EQ (valueOf ("time"), c.taken ? 700.0f : 800.0f);

        if (! c.taken)
            continue;

        // Values a later change writes at their longest, then saved and opened again.
        set ("mix", 0.123456789f);
        const auto saved = save();
        DelaySuiteProcessor reopened;
        EXPECT_TRUE (reopened.restoreState (saved.getData(), static_cast<int> (saved.getSize())));

        for (const auto& [id, value] : defaultsInIdOrder)
            EXPECT_EQ (reopened.parameterState.getRawParameterValue (id)->load(), valueOf (id)) << id;

        juce::MemoryBlock savedAgain;
        reopened.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}

TEST_F (SavedState, MalformedTextThatTheReaderMishandlesIsRefused)
{
    // Each of these, given to the framework's XML reader, recurses, expands entities, reads past
    // its end or never finishes; none is anything a writer of this state produces.
    const char* const texts[] {
        R"(<!DOCTYPE MORVELS [<!ENTITY e "<PARAM id='time' value='700'/>">]><MORVELS>&e;</MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"/><!-- never closed </MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"/><![CDATA[ never closed </MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"/></OTHER>)",
        R"(<MORVELS><PARAM id="time" value=700/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700/></MORVELS>)",
        R"(<MORVELS>< PARAM id="time" value="700"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"/>)",
        R"(text before <MORVELS><PARAM id="time" value="700"/></MORVELS>)",
        // References the reader reads further than they go: an unknown entity up to the next ';'
        // past quotes and tags, a character reference up to twelve characters of anything; and
        // references of no character.
        R"(<MORVELS a="&x" b=';' c="><a><a><a>"/>)",
        R"(<MORVELS><PARAM id="time" value="700"/><a>&x</a>;</MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="7&#48"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&#1"/>"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&#x"/>;"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&AMP;"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&amp"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&#0;"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&#xD800;"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700" a="&#1114112;"/></MORVELS>)",
        R"(<MORVELS><PARAM id="time" value="700"/>a & b</MORVELS>)",
        // A comment opened by "<!-->" closes only at a later "-->".
        R"(<MORVELS><!--><PARAM id="time" value="700"/></MORVELS>)",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        set ("time", 800.0f);
        EXPECT_FALSE (restoreTaken (blockWith (text)));
        EXPECT_FLOAT_EQ (valueOf ("time"), 800.0f);
    }

    // What the framework writes, and what people add by hand, stays readable.
    set ("time", 800.0f);
    EXPECT_TRUE (
        restoreTaken (blockWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved by hand -->\n"
                                 "<MORVELS>\n  <PARAM id = 'time' value=\"7&#48;0\"/><!-- a note -->\n"
                                 "  <NOTE><![CDATA[ <not an element> ]]>text &amp; more</NOTE>\n</MORVELS>\n")));
    EXPECT_FLOAT_EQ (valueOf ("time"), 700.0f);
}

// The value tree reads an attribute named "base64:..." (so spelt, anywhere) as binary data of the
// size written before a '.', allocated before anything else is read; a small one would still be
// saved again as binary. The plug-in writes none, so every one is refused; names that merely look
// like one are ordinary attributes.
TEST_F (SavedState, AttributesReadAsBinaryDataAreRefused)
{
    struct Case
    {
        const char* text;
        bool taken;
    };

    const Case cases[] {
        { R"(<MORVELS><PARAM id="time" value="700" base64:blob="3.AAAA"/></MORVELS>)", false },
        { R"(<MORVELS><PARAM id="time" base64:value="3.AAAA" value="700"/></MORVELS>)", false },
        { R"(<MORVELS base64:x="1.A"><PARAM id="time" value="700"/></MORVELS>)", false },
        { R"(<MORVELS><PARAM id="time" value="700"/><NOTE base64:="1.A"/></MORVELS>)", false },
        { R"(<MORVELS><PARAM id="time" value="700" base64:blob="no dot"/></MORVELS>)", false },
        { R"(<MORVELS><PARAM id="time" value="700" Base64:blob="3.AAAA" data-base64:x="1.A"/></MORVELS>)", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        set ("time", 800.0f);
        EXPECT_EQ (restoreTaken (blockWith (c.text)), c.taken);
        EXPECT_FLOAT_EQ (valueOf ("time"), c.taken ? 700.0f : 800.0f);
    }
}

// A host may restore a project on a thread with a small stack: every block, taken or refused,
// is read within one.
TEST_F (SavedState, HostileBlocksAreReadOnAThreadWithASmallStack)
{
    class SmallStackRestore final : public juce::Thread
    {
    public:
        SmallStackRestore (DelaySuiteProcessor& p, const juce::MemoryBlock& b) :
            juce::Thread ("small stack restore", size_t { 256 } * 1024),
            processor (p),
            block (b)
        {
        }

        void run() override { taken = processor.restoreState (block.getData(), static_cast<int> (block.getSize())); }

        DelaySuiteProcessor& processor;
        const juce::MemoryBlock& block;
        std::atomic<bool> taken { false };
    };

    for (const auto& hostile : hostile_states::hostileStates (1000000))
    {
        SCOPED_TRACE (hostile.shape);
        const auto block = hostile_states::blockOf (hostile.text);
        SmallStackRestore thread (processor, block);
        ASSERT_TRUE (thread.startThread());
        ASSERT_TRUE (thread.waitForThreadToExit (60000));
        EXPECT_EQ (thread.taken.load(), hostile.taken);
    }
}
