#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Saved-state blocks as a damaged or crafted project could hand them to the plug-in (blockOf also
// wraps any text, for the state fuzzer's starting project), each shape
// grown to about a given size: the ones that, unchecked, crash the framework's XML reader by
// recursion or make it and the value tree spend time growing with the square of their size, and
// the ones that make the value tree allocate whatever size they declare.
namespace hostile_states
{
struct HostileState
{
    std::string shape;
    std::string text;
    // Whether a restore takes it: the text is well formed, so only the limits on a block decide.
    bool taken;
};

// The saved layout around any text: magic, length, text, a zero byte.
inline juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Attribute names that the framework's name pool has not seen, in falling order, which is the
// order that costs its sorted table most.
inline std::string attributes (size_t count, const std::string& prefix)
{
    std::string text;

    for (auto i = count; i > 0; --i)
        text += " " + prefix + std::to_string (i) + "=\"\"";

    return text;
}

inline std::string repeated (const std::string& piece, size_t count)
{
    std::string text;
    text.reserve (piece.size() * count);

    for (size_t i = 0; i < count; ++i)
        text += piece;

    return text;
}

// Every shape at about `bytes` bytes of text (never less than a real block's worth of content).
inline std::vector<HostileState> hostileStates (size_t bytes)
{
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    const std::string time = R"(<PARAM id="time" value="700"/>)";
    const auto fits = [bytes] (size_t pieceSize) { return std::max<size_t> (1, bytes / pieceSize); };

    const auto rootDepth = fits (19);
    const auto tagDepth = fits (7);
    const auto rootAttributes = fits (10);
    const auto childAttributes = fits (10);
    const auto children = fits (time.size());
    const auto longText = std::max<size_t> (1, bytes);

    // The limits (processor/StateTextCheck.h): depth 8, 4096 elements, 64 attributes on an element,
    // 16384 in all, 1 MiB a block; and the save that follows a restore must be taken again within
    // them, with the elements it adds for the fifteen parameters a block of "time" leaves out
    // (about 500 bytes) and with room for the values to grow.
    const bool fitsInABlock = bytes + 100 < (1u << 20);
    const auto saveFits = [] (size_t savedBytes) { return savedBytes + 2048 < (1u << 20); };
    const size_t addedElements = 15;

    // An unknown entity, which the reader takes up to the next ';' wherever that is: past the
    // closing quote of an attribute, the quotes and tags of others, and the closing tag of text.
    const auto entityNesting = fits (3);

    // Attributes that the value tree decodes as binary data, allocating the size each declares
    // before its '.', whatever follows: the text after the '.' fills the rest of the block.
    const auto binary = [&] (const std::string& declaredSize, size_t payloadBytes)
    { return declaredSize + "." + repeated ("QUFB", std::max<size_t> (1, payloadBytes / 4)); };
    const size_t binaryAttributeCount = 64;
    std::string manyBinaryAttributes;

    for (size_t i = 1; i <= binaryAttributeCount; ++i)
        manyBinaryAttributes +=
            " base64:b" + std::to_string (i) + "=\"" + binary ("1000000000", bytes / binaryAttributeCount) + "\"";

    // A '<' spelt in two bytes, an overlong form that the reader decodes as the character itself.
    const std::string overlongOpen = "\xc0\xbc";
    const auto overlongNesting = fits (overlongOpen.size() + 2);

    return {
        { "nested root tags", declaration + repeated ("<MORVELS>", rootDepth) + repeated ("</MORVELS>", rootDepth),
          rootDepth <= 8 && fitsInABlock },
        { "nested unknown tags",
          declaration + "<MORVELS>" + time + repeated ("<a>", tagDepth) + repeated ("</a>", tagDepth) + "</MORVELS>",
          tagDepth + 1 <= 8 && fitsInABlock },
        { "unclosed nesting", declaration + "<MORVELS>" + time + repeated ("<a>", tagDepth), false },
        { "attributes on the root",
          declaration + "<MORVELS" + attributes (rootAttributes, "r") + ">" + time + "</MORVELS>",
          rootAttributes <= 64 && fitsInABlock },
        { "attributes on a child",
          declaration + R"(<MORVELS><PARAM id="time" value="700")" + attributes (childAttributes, "c") + "/></MORVELS>",
          childAttributes + 2 <= 64 && fitsInABlock },
        { "many children", declaration + "<MORVELS>" + repeated (time, children) + "</MORVELS>",
          children + 1 + addedElements <= 4096 && fitsInABlock },
        { "long name", declaration + "<MORVELS>" + time + "<" + std::string (longText, 'n') + "/></MORVELS>",
          fitsInABlock },
        { "long value",
          declaration + "<MORVELS>" + time + R"(<NOTE text=")" + std::string (longText, 'v') + R"("/></MORVELS>)",
          fitsInABlock },
        { "text after the root", declaration + "<MORVELS>" + time + "</MORVELS>" + repeated ("<a>", tagDepth),
          fitsInABlock },
        { "unknown entity in an attribute",
          declaration + R"(<MORVELS a="&x" b=';' c=">)" + repeated ("<a>", entityNesting) + "\"/>", false },
        { "unknown entity in text",
          declaration + "<MORVELS>" + time + "<a>&x</a>;" + repeated ("<a>", entityNesting) + "</MORVELS>", false },
        { "nested tags spelt in overlong UTF-8",
          declaration + "<MORVELS>" + time + repeated (overlongOpen + "a>", overlongNesting) + "</MORVELS>", false },
        { "binary attribute of 900 MB",
          declaration + R"(<MORVELS><PARAM id="time" value="700" base64:blob=")" + binary ("900000000", bytes)
              + R"("/></MORVELS>)",
          false },
        { "binary attribute of a negative size",
          declaration + R"(<MORVELS><PARAM id="time" value="700" base64:blob=")" + binary ("-7", bytes)
              + R"("/></MORVELS>)",
          false },
        { "64 binary attributes of 1 GB", declaration + "<MORVELS" + manyBinaryAttributes + ">" + time + "</MORVELS>",
          false },
        // Each quote is saved as "&quot;", six bytes for one.
        { "quotes in a value",
          declaration + "<MORVELS>" + time + "<NOTE text='" + std::string (longText, '"') + "'/></MORVELS>",
          fitsInABlock && saveFits (6 * longText) },
        // The framework's reader copies all it has of a value for each reference in it.
        { "references in a value",
          declaration + "<MORVELS>" + time + R"(<NOTE text=")" + repeated ("&quot;", fits (6)) + R"("/></MORVELS>)",
          fitsInABlock },
    };
}
} // namespace hostile_states
