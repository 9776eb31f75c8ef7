#pragma once

#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <limits>

// What the walks over an input file's header share: reads at positions the file's own sizes give,
// checked against its length before any sum is formed, and the words they are made of.
namespace kelmsfold::render::header_bytes
{
// The file's bytes from a position on, as far as they go.
class Bytes
{
public:
    explicit Bytes (juce::InputStream& source) :
        stream (source),
        size (source.getTotalLength())
    {
    }

    juce::int64 fileSize() const { return size; }

    // count bytes at position into a buffer; false if the file ends before them.
    bool readAt (juce::int64 position, void* destination, int count)
    {
        return position >= 0 && count >= 0 && position <= size && count <= size - position
            && stream.setPosition (position) && stream.read (destination, count) == count;
    }

private:
    juce::InputStream& stream;
    juce::int64 size;
};

inline juce::uint32 le32 (const uint8_t* p) { return juce::ByteOrder::littleEndianInt (p); }
inline juce::uint32 be32 (const uint8_t* p) { return juce::ByteOrder::bigEndianInt (p); }
inline juce::uint64 le64 (const uint8_t* p) { return juce::ByteOrder::littleEndianInt64 (p); }
inline juce::uint64 be64 (const uint8_t* p) { return juce::ByteOrder::bigEndianInt64 (p); }

inline bool isId (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// A declared size of 64 bits, as a number that sums with positions without overflowing: sizes
// beyond any file are held at a quarter of the largest int64 (still "more than the file holds").
inline juce::int64 declaredSize (juce::uint64 size)
{
    return static_cast<juce::int64> (std::min<juce::uint64> (size, std::numeric_limits<juce::int64>::max() / 4));
}

// A chunk's four-character name as a message shows it, or its position if it is not text.
inline juce::String chunkName (const uint8_t* id, juce::int64 position)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return "chunk at byte " + juce::String (position);

    return "'" + juce::String (reinterpret_cast<const char*> (id), 4) + "' chunk";
}

// A part of the header (a chunk, a block, a tag) that the file ends inside.
inline Problem runsPast (const juce::String& kind, const juce::String& part, juce::int64 declared, juce::int64 left)
{
    return failureProblem ("the " + kind + " file is damaged: its " + part + " says " + juce::String (declared)
                           + " bytes, but only " + juce::String (juce::jmax<juce::int64> (0, left))
                           + " are left in the file");
}
} // namespace kelmsfold::render::header_bytes
