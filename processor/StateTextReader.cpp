#include "processor/StateTextReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace
{
void appendUtf8 (std::string& text, uint32_t code)
{
    const auto byte = [&text] (uint32_t value) { text += static_cast<char> (value); };

    if (code < 0x80)
    {
        byte (code);
    }
    else if (code < 0x800)
    {
        byte (0xc0 | (code >> 6));
        byte (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        byte (0xe0 | (code >> 12));
        byte (0x80 | ((code >> 6) & 0x3f));
        byte (0x80 | (code & 0x3f));
    }
    else
    {
        byte (0xf0 | (code >> 18));
        byte (0x80 | ((code >> 12) & 0x3f));
        byte (0x80 | ((code >> 6) & 0x3f));
        byte (0x80 | (code & 0x3f));
    }
}

// The number a character reference gives, in decimal or, after an 'x', hexadecimal.
uint32_t characterCode (std::string_view digits)
{
    const bool hexadecimal = ! digits.empty() && digits.front() == 'x';

    if (hexadecimal)
        digits.remove_prefix (1);

    uint32_t code = 0;
    std::from_chars (digits.data(), digits.data() + digits.size(), code, hexadecimal ? 16 : 10);
    return code;
}

// A value between its quotes with its references read: the five predefined entities and the
// character references that the check takes, each of them closed by ';'.
juce::String withReferencesRead (std::string_view value)
{
    std::string read;
    read.reserve (value.size());
    size_t i = 0;

    while (i < value.size())
    {
        const auto end = value[i] == '&' ? value.find (';', i) : std::string_view::npos;

        if (end == std::string_view::npos)
        {
            read += value[i++];
            continue;
        }

        const auto name = value.substr (i + 1, end - i - 1);
        i = end + 1;

        if (name == "amp")
            read += '&';
        else if (name == "lt")
            read += '<';
        else if (name == "gt")
            read += '>';
        else if (name == "quot")
            read += '"';
        else if (name == "apos")
            read += '\'';
        else if (! name.empty() && name.front() == '#')
            appendUtf8 (read, characterCode (name.substr (1)));
    }

    return juce::String::fromUTF8 (read.data(), static_cast<int> (read.size()));
}

// Gives the values their text, walking the elements in the order their tags open, as the check
// numbered them: a list of elements still to do, each one's children in reverse on top.
void giveValues (juce::XmlElement& root, const std::vector<ValueWithReferences>& values,
                 const std::vector<juce::String>& texts)
{
    std::vector<juce::XmlElement*> toDo { &root };
    std::vector<juce::XmlElement*> children;
    std::vector<juce::String> names;
    int element = 0;
    size_t next = 0;

    while (! toDo.empty() && next < values.size())
    {
        auto* current = toDo.back();
        toDo.pop_back();

        if (current->isTextElement())
            continue;

        if (values[next].element == element)
        {
            names.clear();

            for (int attribute = 0; attribute < current->getNumAttributes(); ++attribute)
                names.push_back (current->getAttributeName (attribute));

            // Only the first of a name: the element gives a value by name, the first of it.
            for (; next < values.size() && values[next].element == element; ++next)
            {
                const auto attribute = static_cast<size_t> (values[next].attribute);

                if (attribute < names.size()
                    && std::find (names.begin(), names.end(), names[attribute])
                        == names.begin() + values[next].attribute)
                    current->setAttribute (names[attribute], texts[next]);
            }
        }

        ++element;
        children.clear();

        for (auto* child : current->getChildIterator())
            children.push_back (child);

        toDo.insert (toDo.end(), children.rbegin(), children.rend());
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateText (const void* data, int sizeInBytes, int maxBytes)
{
    const auto values = valuesWithReferences (data, sizeInBytes, maxBytes);

    if (! values.has_value())
        return nullptr;

    if (values->empty())
        return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    // The text as the reader would see it, up to its first zero byte, with each of the values
    // left out between its quotes.
    const auto* text = static_cast<const char*> (data) + 8;
    std::string withoutValues;
    std::vector<juce::String> texts;
    texts.reserve (values->size());
    size_t copied = 0;

    for (const auto& value : *values)
    {
        withoutValues.append (text + copied, value.offset - copied);
        texts.push_back (withReferencesRead ({ text + value.offset, value.length }));
        copied = value.offset + value.length;
    }

    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textBytes = std::min (static_cast<size_t> (sizeInBytes - 8), length);
    const std::string_view rest { text + copied, textBytes - copied };
    withoutValues.append (rest.substr (0, rest.find ('\0')));

    auto xml = juce::parseXML (juce::String::fromUTF8 (withoutValues.data(), static_cast<int> (withoutValues.size())));

    if (xml != nullptr)
        giveValues (*xml, *values, texts);

    return xml;
}
