#include "processor/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit (char c) { return c >= '0' && c <= '9'; }

// The prefix of the attribute names that the value tree reads as binary data (exactly so spelt).
constexpr std::string_view binaryAttributePrefix = "base64:";

bool isHexDigit (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

long digitValue (char c)
{
    if (isDigit (c))
        return c - '0';

    return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}

// The characters the framework's reader takes in a name, among ASCII. Names outside ASCII are
// refused: the reader decides those by Unicode class, and nothing the plug-in writes has one.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '_' || c == '-' || c == ':'
        || c == '.';
}

// A character that a reference may name: a Unicode scalar value other than zero. The reader
// appends any number it reads as a character, so a surrogate or a number past Unicode would make
// text that is not UTF-8.
bool isCharacterCode (long code) { return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff); }

// Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate, nothing past U+10FFFF.
// The framework's own test lets overlong forms through and its reader decodes them, so "\xc0\xbc"
// would be a '<' to the reader and a letter to the scan below, which looks at single bytes; in
// well-formed text every byte below 0x80 is the character it reads as, and nothing else is.
bool isWellFormedUtf8 (std::string_view text)
{
    size_t i = 0;

    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The continuation bytes that follow the lead, and the narrower range that the first of
        // them must fall in to leave out overlong forms, surrogates and numbers past Unicode.
        size_t following = 0;
        unsigned char firstLow = 0x80;
        unsigned char firstHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            following = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            following = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            following = 3;
        else
            return false;

        if (lead == 0xe0)
            firstLow = 0xa0;
        else if (lead == 0xed)
            firstHigh = 0x9f;
        else if (lead == 0xf0)
            firstLow = 0x90;
        else if (lead == 0xf4)
            firstHigh = 0x8f;

        if (text.size() - i <= following)
            return false;

        for (size_t k = 1; k <= following; ++k)
        {
            const auto byte = static_cast<unsigned char> (text[i + k]);
            const auto low = k == 1 ? firstLow : static_cast<unsigned char> (0x80);
            const auto high = k == 1 ? firstHigh : static_cast<unsigned char> (0xbf);

            if (byte < low || byte > high)
                return false;
        }

        i += following + 1;
    }

    return true;
}

// One pass over the text with a cursor that only moves forward.
class TextScan
{
public:
    // With `found`, each attribute value that holds a reference is noted there.
    explicit TextScan (std::string_view textToScan, std::vector<ValueWithReferences>* found = nullptr) :
        text (textToScan),
        valuesWithReferences (found)
    {
    }

    std::optional<StateTextShape> wholeDocument()
    {
        if (! declarationOnlyAtTheStart())
            return std::nullopt;

        skipProlog();

        if (! atElementStart())
            return std::nullopt;

        openNames.reserve (StateTextLimits::maxDepth);

        // Elements and the content between them, until the root closes; what follows the root
        // the reader never looks at.
        do
        {
            if (! nextMarkup())
                return std::nullopt;
        } while (! openNames.empty());

        return shape;
    }

private:
    // The reader takes the XML declaration, and only that, as a processing instruction: one
    // anywhere else makes it loop for ever on the text after it.
    bool declarationOnlyAtTheStart() const
    {
        const auto declaration = text.find ("<?");

        if (declaration == std::string_view::npos)
            return true;

        const bool atTheStart = text.find_first_not_of (" \t\r\n") == declaration;
        return atTheStart && text.find ("<?", declaration + 2) == std::string_view::npos;
    }

    void skipProlog()
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<?"))
            {
                if (! skipSection ("<?", "?>"))
                    return;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipSection ("<!--", "-->"))
                    return;
            }
            else
            {
                return;
            }
        }
    }

    // At the root, at a child, at a closing tag, at a comment or CDATA section, or in text.
    bool nextMarkup()
    {
        if (! skipText())
            return false; // the document ends inside an element, or the text holds a stray '&'

        if (startsWith ("</"))
            return closeElement();

        if (startsWith ("<!--"))
            return skipSection ("<!--", "-->");

        if (startsWith ("<![CDATA["))
            return skipSection ("<![CDATA[", "]]>");

        if (atElementStart())
            return openElement();

        return false; // a DOCTYPE, a processing instruction or a stray '<'
    }

    // Text up to the next '<', whose every '&' must begin a reference: the reader reads text
    // up to a '<' too, but takes an unknown entity up to the next ';' whatever lies between.
    bool skipText()
    {
        while (position < text.size() && text[position] != '<')
        {
            if (text[position] == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++position;
            }
        }

        return position < text.size();
    }

    bool atElementStart() const
    {
        return startsWith ("<") && position + 1 < text.size() && isNameChar (text[position + 1]);
    }

    bool openElement()
    {
        ++position;
        const auto name = readName();
        const auto depth = static_cast<int> (openNames.size()) + 1;

        if (++shape.elements > StateTextLimits::maxElements || depth > StateTextLimits::maxDepth)
            return false;

        shape.depth = std::max (shape.depth, depth);
        int attributes = 0;

        for (;;)
        {
            const bool spaceBefore = skipSpace();

            if (startsWith ("/>"))
            {
                position += 2;
                return true;
            }

            if (startsWith (">"))
            {
                ++position;
                openNames.push_back (name);
                return true;
            }

            if (! spaceBefore || ! readAttribute (shape.elements - 1, attributes))
                return false;

            if (++attributes > StateTextLimits::maxAttributesPerElement
                || ++shape.attributes > StateTextLimits::maxAttributes)
                return false;

            shape.mostAttributesOnAnElement = std::max (shape.mostAttributesOnAnElement, attributes);
        }
    }

    bool readAttribute (int element, int attribute)
    {
        const auto name = readName();

        // The value tree decodes an attribute named "base64:..." as binary data whose size is the
        // number written before a '.', and allocates that size before reading a character of it:
        // "900000000.AAAA" asks for 900 MB, "-7." for more than any machine has. The plug-in
        // writes no such attribute.
        if (name.empty() || name.substr (0, binaryAttributePrefix.size()) == binaryAttributePrefix)
            return false;

        skipSpace();

        if (! startsWith ("="))
            return false;

        ++position;
        skipSpace();

        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            return false;

        // The value ends at its closing quote; a quote inside it can only be written as a
        // reference, and the reader reads every reference as far as the check does.
        const auto quote = text[position++];
        const auto valueStart = position;
        bool anyReference = false;

        while (position < text.size() && text[position] != quote)
        {
            if (text[position] == '&')
            {
                if (! skipReference())
                    return false;

                anyReference = true;
            }
            else
            {
                ++position;
            }
        }

        if (position >= text.size())
            return false;

        if (anyReference && valuesWithReferences != nullptr)
            valuesWithReferences->push_back ({ element, attribute, valueStart, position - valueStart });

        ++position;
        return true;
    }

    // At a '&': one of the five predefined entities, or a character reference in decimal or
    // (with a lower-case x) hexadecimal, closed by ';'. The reader reads each exactly so far.
    bool skipReference()
    {
        for (const std::string_view entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        {
            if (startsWith (entity))
            {
                position += entity.size();
                return true;
            }
        }

        const bool hexadecimal = startsWith ("&#x");

        if (! hexadecimal && ! startsWith ("&#"))
            return false;

        position += hexadecimal ? 3 : 2;
        const auto digitsStart = position;
        const size_t maxDigits = hexadecimal ? 6 : 7; // enough for the last Unicode character
        long code = 0;

        while (position < text.size() && position - digitsStart < maxDigits
               && (hexadecimal ? isHexDigit (text[position]) : isDigit (text[position])))
        {
            code = code * (hexadecimal ? 16 : 10) + digitValue (text[position]);
            ++position;
        }

        if (position == digitsStart || ! startsWith (";") || ! isCharacterCode (code))
            return false;

        ++position;
        return true;
    }

    bool closeElement()
    {
        position += 2;
        const auto name = readName();
        skipSpace();

        if (openNames.empty() || name != openNames.back() || ! startsWith (">"))
            return false;

        ++position;
        openNames.pop_back();
        return true;
    }

    std::string_view readName()
    {
        const auto start = position;

        while (position < text.size() && isNameChar (text[position]))
            ++position;

        return text.substr (start, position - start);
    }

    // Whether there was any space to skip.
    bool skipSpace()
    {
        const auto start = position;

        while (position < text.size() && isSpace (text[position]))
            ++position;

        return position != start;
    }

    // A comment, CDATA section or the declaration, at its opening: its end is looked for after
    // the opening, as the reader looks for it ("<!-->" opens a comment, it closes none).
    bool skipSection (std::string_view opening, std::string_view end)
    {
        const auto found = text.find (end, position + opening.size());

        if (found == std::string_view::npos)
            return false;

        position = found + end.size();
        return true;
    }

    bool startsWith (std::string_view prefix) const
    {
        return text.substr (position).substr (0, prefix.size()) == prefix;
    }

    std::string_view text;
    size_t position = 0;
    std::vector<std::string_view> openNames;
    StateTextShape shape;
    std::vector<ValueWithReferences>* valuesWithReferences;
};

// The shape, noting the values that hold references in `found` if it is given.
std::optional<StateTextShape> scanBlock (const void* data, int sizeInBytes, int maxBytes,
                                         std::vector<ValueWithReferences>* found)
{
    if (sizeInBytes <= 8)
        return StateTextShape {}; // no text to read; getXmlFromBinary refuses the block itself

    if (sizeInBytes > maxBytes)
        return std::nullopt;

    // The magic number "VC2!" and the length of the text, as getXmlFromBinary reads them; without
    // either it refuses the block unread.
    const auto magic = juce::ByteOrder::littleEndianInt (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (magic != 0x21324356 || length <= 0)
        return StateTextShape {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto numBytes = std::min (sizeInBytes - 8, length);

    // The reader stops at the first zero byte. It takes the text for UTF-8 without looking, and
    // walks past the end of text that is not.
    const std::string_view readable { text, static_cast<size_t> (std::find (text, text + numBytes, '\0') - text) };

    if (! isWellFormedUtf8 (readable))
        return std::nullopt;

    return TextScan (readable, found).wholeDocument();
}
} // namespace

std::optional<StateTextShape> shapeOfStateText (const void* data, int sizeInBytes, int maxBytes)
{
    return scanBlock (data, sizeInBytes, maxBytes, nullptr);
}

std::optional<std::vector<ValueWithReferences>> valuesWithReferences (const void* data, int sizeInBytes, int maxBytes)
{
    std::vector<ValueWithReferences> found;

    if (! scanBlock (data, sizeInBytes, maxBytes, &found).has_value())
        return std::nullopt;

    return found;
}
