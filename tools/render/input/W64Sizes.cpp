/*
 * Walks the chunks of a W64 file to find where its samples lie and to copy its format chunk in
 * WAV's layout. Each step reads a 24-byte chunk header, checks its size and moves on to the next
 * chunk, until 'data' ends the walk with the sizes found. The format chunk has to come before
 * 'data'. Reaching the end without 'data' is a problem, worded by whether the file was cut short
 * or simply has no such chunk.
 */
#include "tools/render/input/ChunkWalks.h"

namespace kelmsfold::render
{
using namespace header_bytes;

const uint8_t w64RiffGuid[16] { 'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                                0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
const uint8_t w64WaveGuid[16] { 'w',  'a',  'v',  'e',  0xf3, 0xac, 0xd3, 0x11,
                                0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

namespace
{
// The chunks named as WAV's are, by their first four bytes and this tail.
constexpr uint8_t chunkGuidTail[12] { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

bool isChunk (const uint8_t* guid, const char* id)
{
    return isId (guid, id) && std::memcmp (guid + 4, chunkGuidTail, sizeof (chunkGuidTail)) == 0;
}

// A 16-byte GUID and a 64-bit size. The size counts these 24 bytes too, so the body is size -
// chunkHeader.
constexpr juce::int64 chunkHeader = 24;
// Bounds the memory set aside on the word of a size read from the file.
constexpr juce::uint64 largestFormatChunk = 4096;
} // namespace

Result<DeclaredSizes> walkW64 (Bytes& bytes)
{
    DeclaredSizes sizes;
    sizes.kind = "W64";
    const auto fileSize = bytes.fileSize();
    uint8_t head[24];

    if (! bytes.readAt (16, head, 8))
        return failureProblem ("the W64 file is damaged: its header ends at byte " + juce::String (fileSize));

    // Its size counts the whole file; one past the end is read to the end, as WAV's RIFF size is.
    const auto declaredEnd = declaredSize (le64 (head));
    const auto end = std::min (fileSize, declaredEnd);
    // The first chunk follows the RIFF GUID (16 bytes), the file's size (8) and the WAVE GUID
    // (16).
    juce::int64 position = 40;

    while (position + chunkHeader <= end)
    {
        if (! bytes.readAt (position, head, static_cast<int> (chunkHeader)))
            break;

        const auto size = declaredSize (le64 (head + 16));
        const auto body = position + chunkHeader;
        const auto left = fileSize - body;
        const auto name = chunkName (head, position);

        // Keeps the body's length from going negative and the walk moving forward: a size of 0
        // would bring position back to this same chunk for ever.
        if (size < chunkHeader)
            return failureProblem ("the W64 file is damaged: its " + name + " says " + juce::String (size)
                                   + " bytes, less than its own header");

        if (isChunk (head, "data"))
        {
            if (sizes.formatChunk.isEmpty())
                return failureProblem ("the W64 file has no 'fmt ' chunk before its 'data' chunk");

            // dataBytes is what the header says and is not held to the file's size here, unlike
            // the other chunks' sizes, which must fit in the file.
            sizes.dataStart = body;
            sizes.dataBytes = size - chunkHeader;
            return sizes;
        }

        if (size - chunkHeader > left)
            return runsPast ("W64", name, size - chunkHeader, left);

        // Only the first format chunk counts. Once copied, the block holds at least its 8 header
        // bytes, so even an empty format chunk is no longer taken as absent.
        if (isChunk (head, "fmt ") && sizes.formatChunk.isEmpty())
        {
            const auto formatBytes = static_cast<juce::uint64> (size - chunkHeader);

            if (formatBytes > largestFormatChunk)
                return failureProblem ("the W64 file is damaged: its format chunk says " + juce::String (size)
                                       + " bytes");

            // WAV's format chunk, as libsndfile is to read it.
            sizes.formatChunk.setSize (8 + formatBytes);
            auto* chunk = static_cast<uint8_t*> (sizes.formatChunk.getData());
            std::copy_n ("fmt ", 4, chunk);

            // The size goes in as 32 bits, low byte first, and without W64's header: a W64 size of
            // 42 leaves 18, written as 18, 0, 0, 0.
            for (int i = 0; i < 4; ++i)
                chunk[4 + i] = static_cast<uint8_t> (formatBytes >> (8 * i));

            if (! bytes.readAt (body, chunk + 8, static_cast<int> (formatBytes)))
                return failureProblem ("cannot read the W64 file's format chunk");
        }

        // Chunks start on multiples of 8 bytes, and the padding is not in the size: 42 is followed
        // by 6 bytes, 40 by none.
        position = body + (size - chunkHeader) + ((8 - size % 8) % 8);
    }

    // Cut short means that the header promises more than the file has, or that a few bytes remain,
    // too few for a chunk header, such as 10 after the last chunk.
    if (declaredEnd > fileSize || (position < fileSize && position + chunkHeader > fileSize))
        return failureProblem ("the W64 file is cut short: it ends at byte " + juce::String (fileSize)
                               + ", before its 'data' chunk");

    return failureProblem ("the W64 file has no 'data' chunk");
}
} // namespace kelmsfold::render
