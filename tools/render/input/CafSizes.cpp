#include "tools/render/input/ChunkWalks.h"

namespace kelmsfold::render
{
using namespace header_bytes;

namespace
{
constexpr juce::int64 chunkHeader = 12; // type and 64-bit size
constexpr juce::int64 descriptionBytes = 32;
constexpr juce::int64 editCountBytes = 4; // at the start of 'data'
constexpr juce::int64 packetTableHeader = 24; // packets, valid frames, priming and remainder frames

// Keeps the 'desc' chunk, and what it says of the samples' coding and byte order.
Status keepDescription (Bytes& bytes, juce::int64 position, juce::int64 size, DeclaredSizes& sizes)
{
    if (size != descriptionBytes)
        return failureProblem ("the CAF file is damaged: its 'desc' chunk says " + juce::String (size)
                               + " bytes, not 32");

    sizes.formatChunk.setSize (static_cast<size_t> (chunkHeader + size));

    if (! bytes.readAt (position, sizes.formatChunk.getData(), static_cast<int> (chunkHeader + size)))
        return runsPast ("CAF", "'desc' chunk", size, bytes.fileSize() - position - chunkHeader);

    // The format ID at 8 ('lpcm' for stored samples), its flags at 12: bit 1 set for little-endian.
    const auto* description = static_cast<const uint8_t*> (sizes.formatChunk.getData()) + chunkHeader;
    sizes.compression = juce::String (reinterpret_cast<const char*> (description + 8), 4);
    sizes.bigEndianSamples = (be32 (description + 12) & 2) == 0;
    return done();
}
} // namespace

Result<DeclaredSizes> walkCaf (Bytes& bytes)
{
    DeclaredSizes sizes;
    sizes.kind = "CAF";
    const auto fileSize = bytes.fileSize();

    juce::int64 position = 8;

    while (position + chunkHeader <= fileSize)
    {
        uint8_t head[chunkHeader];

        if (! bytes.readAt (position, head, static_cast<int> (chunkHeader)))
            break;

        const auto raw = be64 (head + 4);
        const auto body = position + chunkHeader;
        const auto left = fileSize - body;
        const bool toTheEnd = isId (head, "data") && raw == ~juce::uint64 { 0 };
        const auto size = toTheEnd ? left : declaredSize (raw);

        if (raw > static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max()) && ! toTheEnd)
            return failureProblem ("the CAF file is damaged: its " + chunkName (head, position)
                                   + " has a negative size");

        if (sizes.formatChunk.isEmpty() && ! isId (head, "desc"))
            return failureProblem ("the CAF file is damaged: its first chunk is not 'desc'");

        if (isId (head, "data"))
        {
            if (size < editCountBytes)
                return failureProblem ("the CAF file is damaged: its 'data' chunk says " + juce::String (size)
                                       + " bytes");

            sizes.dataStart = body + editCountBytes;
            sizes.dataBytes = size - editCountBytes;

            // Nothing after samples that run to the end, or past it, can be read.
            if (toTheEnd || size > left)
                return sizes;
        }
        else if (size > left)
        {
            return runsPast ("CAF", chunkName (head, position), size, left);
        }
        else if (isId (head, "desc") && sizes.formatChunk.isEmpty())
        {
            if (auto status = keepDescription (bytes, position, size, sizes); ! status.ok())
                return status.problem();
        }
        else if (isId (head, "pakt"))
        {
            // A packet table counts the frames its packets decode to; the tool's stored samples
            // are one frame a packet, and the count is what the file promises.
            uint8_t table[packetTableHeader];

            if (size < packetTableHeader || ! bytes.readAt (body, table, static_cast<int> (packetTableHeader)))
                return failureProblem ("the CAF file is damaged: its 'pakt' chunk is too short");

            sizes.framesPromised = declaredSize (be64 (table + 8));
        }

        position = body + size;
    }

    if (sizes.dataStart < 0 && position < fileSize)
        return failureProblem ("the CAF file is cut short: it ends at byte " + juce::String (fileSize)
                               + ", inside a chunk's header");

    if (sizes.formatChunk.isEmpty())
        return failureProblem ("the CAF file has no 'desc' chunk");

    if (sizes.dataStart < 0)
        return failureProblem ("the CAF file has no 'data' chunk");

    return sizes;
}
} // namespace kelmsfold::render
