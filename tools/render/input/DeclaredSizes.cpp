/*
 * Finds out, from the headers alone, where a chunked audio file keeps its samples and how much of
 * them it promises. readDeclaredSizes picks a walk from the first bytes, and the walk fills one
 * DeclaredSizes: the container's kind, the raw format chunk, the samples' position and size, and
 * notes for the user. A result with an empty kind is no failure: openAudioStream then has
 * libsndfile read the file whole. For the other kinds openChunked passes the result to
 * headerAlone, learns the frame size from libsndfile, and only then can call checkNotCutShort.
 */
#include "tools/render/input/DeclaredSizes.h"

#include "tools/render/input/ChunkWalks.h"
#include "tools/render/input/HeaderBytes.h"

namespace kelmsfold::render
{
namespace
{
using namespace header_bytes;

Problem runsPast (const DeclaredSizes& sizes, const uint8_t* id, juce::int64 position, juce::int64 declared,
                  juce::int64 left)
{
    return header_bytes::runsPast (sizes.kind, chunkName (id, position), declared, left);
}

// Writers that stream (recorders, pipes) leave these in a size they never came back to fill in;
// other tools then read to the end of the file, and so does this one.
bool isPlaceholder32 (juce::uint32 size) { return size == 0 || size == 0xffffffffu; }
bool isPlaceholder64 (juce::uint64 size) { return size == 0 || size == ~juce::uint64 { 0 }; }

juce::String placeholderText (juce::uint32 size) { return size == 0 ? "0" : "0xFFFFFFFF"; }

void noteUnfinishedData (DeclaredSizes& sizes, const char* chunk)
{
    sizes.notes.add ("the " + sizes.kind + " file's '" + chunk
                     + "' size was never filled in (a writer that streams leaves it so); reading the samples to the "
                       "end of the file");
}

// A format chunk is a few dozen bytes; one larger than this is no format the tool reads.
constexpr juce::uint32 largestFormatChunk = 4096;

// Keeps the chunk together with its 8-byte header, so position is that of the chunk's ID, not of
// its body, and headerAlone can write the block out as it is.
Status keepFormatChunk (Bytes& bytes, juce::int64 position, juce::uint32 size, DeclaredSizes& sizes)
{
    // This has to come before the additions below: 8 + size is 32-bit arithmetic, and a size of
    // 0xFFFFFFFF would wrap round to 7.
    if (size > largestFormatChunk)
        return failureProblem ("the " + sizes.kind + " file is damaged: its format chunk says " + juce::String (size)
                               + " bytes");

    sizes.formatChunk.setSize (8 + size);

    if (! bytes.readAt (position, sizes.formatChunk.getData(), static_cast<int> (8 + size)))
        return failureProblem ("cannot read the " + sizes.kind + " file's format chunk");

    return done();
}

// RIFF/WAVE or RF64/WAVE: where a WAV file's chunks end and start, and the data size that RF64's
// ds64 chunk gives.
struct WavExtent
{
    // No chunk header is looked for past this byte.
    juce::int64 end;
    juce::int64 firstChunk = 12;
    juce::int64 rf64DataBytes = 0; // 0: the data chunk's own size holds; -1: to the end of the file
    bool sizesUnfinished = false; // the RIFF (or RF64) size is a placeholder
};

// Needs sizes.kind to be set already, since it decides between the two layouts, and may add a note
// to sizes.
Result<WavExtent> wavExtent (Bytes& bytes, const uint8_t* head, DeclaredSizes& sizes)
{
    const auto fileSize = bytes.fileSize();
    const auto riffSize = le32 (head + 4);
    // The RIFF size leaves out its own ID and size field: 36 means that the file ends at byte 44.
    // It is widened before the 8 is added, so a size near 4 GiB cannot wrap.
    WavExtent extent { std::min (fileSize, static_cast<juce::int64> (riffSize) + 8) };

    if (sizes.kind == "WAV")
    {
        if (isPlaceholder32 (riffSize))
        {
            extent.end = fileSize;
            extent.sizesUnfinished = true;
            sizes.notes.add ("the WAV file's RIFF size is " + placeholderText (riffSize)
                             + ", left by a writer that never finished the header; reading the file to its end");
        }

        return extent;
    }

    // The chunk's 8-byte header and the 28 bytes that ds64 holds at the least.
    uint8_t ds64[36];

    if (! bytes.readAt (12, ds64, 36) || ! isId (ds64, "ds64") || le32 (ds64 + 4) < 28)
        return failureProblem ("the RF64 file is damaged: it has no 'ds64' chunk with its sizes");

    // Joins two little-endian halves, low one first. Offsets count from the chunk's ID, so the
    // RIFF size is at 8 and the data size at 16.
    const auto wide = [&ds64] (int at)
    { return (static_cast<juce::uint64> (le32 (ds64 + at + 4)) << 32) | le32 (ds64 + at); };
    extent.sizesUnfinished = isPlaceholder64 (wide (8));
    extent.end = extent.sizesUnfinished ? fileSize : std::min (fileSize, declaredSize (wide (8)) + 8);
    // A data size of 0 counts as unfilled and becomes -1, because 0 in this field already means
    // that the data chunk's own size holds.
    extent.rf64DataBytes = isPlaceholder64 (wide (16)) ? -1 : declaredSize (wide (16));
    // 20 is the 12-byte file header and ds64's own 8: a ds64 of 28 bytes puts the next chunk at
    // 48.
    extent.firstChunk = 20 + static_cast<juce::int64> (le32 (ds64 + 4));
    return extent;
}

// Returns at the first 'data' chunk, so 'fmt ' must come before it and nothing after the samples
// is looked at.
Result<DeclaredSizes> walkWav (Bytes& bytes, const uint8_t* head, const char* kind)
{
    DeclaredSizes sizes;
    sizes.kind = kind;
    const auto extent = wavExtent (bytes, head, sizes);

    if (! extent.ok())
        return extent.problem();

    const auto fileSize = bytes.fileSize();

    for (auto position = extent.value().firstChunk; position + 8 <= extent.value().end;)
    {
        uint8_t header[8];

        if (! bytes.readAt (position, header, 8))
            break;

        const auto size = le32 (header + 4);
        const auto body = position + 8;
        // Measured to the end of the file, not to the extent's end: a chunk that overruns only the
        // RIFF size is still taken.
        const auto left = fileSize - body;

        if (isId (header, "data"))
        {
            if (sizes.formatChunk.isEmpty())
                return failureProblem ("the " + sizes.kind + " file has no 'fmt ' chunk before its 'data' chunk");

            const auto rf64Bytes = extent.value().rf64DataBytes;
            sizes.dataStart = body;
            // The size from ds64 wins over the chunk's 32-bit field, which cannot express 4 GiB or
            // more.
            sizes.dataBytes = rf64Bytes > 0 ? rf64Bytes : static_cast<juce::int64> (size);

            // A size of 0 is ambiguous in a WAV file: it means an empty recording when the RIFF
            // size was filled in, and an unfinished one when that is a placeholder too. 0xFFFFFFFF
            // is taken as unfinished either way.
            if (rf64Bytes < 0
                || (sizes.kind == "WAV" && (size == 0xffffffffu || (size == 0 && extent.value().sizesUnfinished))))
            {
                sizes.dataBytes = left;
                noteUnfinishedData (sizes, "data");
            }

            // A size larger than the file is not refused here; checkNotCutShort does that, in
            // frames, once the frame size is known.
            return sizes;
        }

        if (static_cast<juce::int64> (size) > left)
            return runsPast (sizes, header, position, size, left);

        if (isId (header, "fmt ") && sizes.formatChunk.isEmpty())
            if (auto status = keepFormatChunk (bytes, position, size, sizes); ! status.ok())
                return status.problem();

        // An odd size is followed by a pad byte that it does not count: a chunk of 5 bytes moves
        // the walk on by 8 + 5 + 1 = 14.
        position = body + size + (size & 1);
    }

    return failureProblem ("the " + sizes.kind + " file has no 'data' chunk");
}

// FORM/AIFF or FORM/AIFC, big-endian chunks padded to even sizes.
Result<DeclaredSizes> walkAiff (Bytes& bytes, const uint8_t* head)
{
    // Unlike the WAV walk, this one goes on after the samples, because 'COMM' may follow 'SSND';
    // that is why both are checked for only after the loop.
    DeclaredSizes sizes;
    sizes.kind = isId (head + 8, "AIFC") ? "AIFF-C" : "AIFF";
    sizes.bigEndianSamples = true;
    const auto fileSize = bytes.fileSize();
    const auto formSize = be32 (head + 4);
    const bool formUnfinished = isPlaceholder32 (formSize);
    const auto end = formUnfinished ? fileSize : std::min (fileSize, static_cast<juce::int64> (formSize) + 8);

    if (formUnfinished)
    {
        sizes.notes.add ("the " + sizes.kind + " file's FORM size is " + placeholderText (formSize)
                         + ", left by a writer that never finished the header; reading the file to its end");
    }

    for (auto position = static_cast<juce::int64> (12); position + 8 <= end;)
    {
        // Room for the chunk header and, for 'SSND', the offset and block size that come before
        // its samples.
        uint8_t header[16];

        if (! bytes.readAt (position, header, 8))
            break;

        const auto size = be32 (header + 4);
        const auto body = position + 8;
        const auto left = fileSize - body;

        if (isId (header, "SSND"))
        {
            const bool toTheEnd = size == 0xffffffffu || (size == 0 && formUnfinished);
            const auto declared = toTheEnd ? left : static_cast<juce::int64> (size);

            if (declared < 8 || ! bytes.readAt (body, header + 8, 8))
                return failureProblem ("the " + sizes.kind + " file is damaged: its 'SSND' chunk is too short");

            const auto offset = static_cast<juce::int64> (be32 (header + 8));
            sizes.dataStart = body + 8 + offset;
            // With a declared size of 1008 and an offset of 0, 1000 bytes are samples. An offset
            // beyond the chunk gives 0, not a negative count.
            sizes.dataBytes = juce::jmax<juce::int64> (0, declared - 8 - offset);

            if (toTheEnd)
                noteUnfinishedData (sizes, "SSND");

            // Samples that reach the end of the file, or claim to run past it, leave no room for
            // another chunk. An overrun is left to checkNotCutShort.
            if (declared >= left)
                break;
        }
        else if (static_cast<juce::int64> (size) > left)
        {
            return runsPast (sizes, header, position, size, left);
        }
        else if (isId (header, "COMM") && sizes.formatChunk.isEmpty())
        {
            if (auto status = keepFormatChunk (bytes, position, size, sizes); ! status.ok())
                return status.problem();

            // Frames at 2, the AIFF-C compression at 18 ('sowt': little-endian samples).
            const auto* common = static_cast<const uint8_t*> (sizes.formatChunk.getData()) + 8;

            // Where the chunk gives this count, openChunked and checkNotCutShort use it instead of
            // dividing dataBytes by the frame size.
            if (size >= 6)
                sizes.framesPromised = be32 (common + 2);

            // Plain AIFF leaves the compression empty, which checkCompression accepts and the next
            // test takes as big-endian.
            if (sizes.kind == "AIFF-C" && size >= 22)
                sizes.compression = juce::String (reinterpret_cast<const char*> (common + 18), 4);

            sizes.bigEndianSamples = sizes.compression != "sowt";
        }

        // The size is a real one here: a placeholder makes declared equal to left, and the loop
        // has then ended above.
        position = body + size + (size & 1);
    }

    if (sizes.formatChunk.isEmpty())
        return failureProblem ("the " + sizes.kind + " file has no 'COMM' chunk");

    if (sizes.dataStart < 0)
        return failureProblem ("the " + sizes.kind + " file has no 'SSND' chunk");

    return sizes;
}
} // namespace

Result<DeclaredSizes> readDeclaredSizes (juce::InputStream& stream)
{
    Bytes bytes (stream);
    // 40 bytes cover the longest header compared here, W64's: a 16-byte GUID, an 8-byte size and a
    // second GUID.
    uint8_t head[40] = {};
    const auto got = static_cast<int> (juce::jmin<juce::int64> (bytes.fileSize(), sizeof (head)));

    if (got < 8 || ! bytes.readAt (0, head, got))
        return DeclaredSizes {};

    if (isId (head, "caff"))
        return walkCaf (bytes);

    // Compares only as many bytes as the file has, so a file of 10 bytes that starts like W64 is
    // reported as cut short rather than as unknown.
    if (std::memcmp (head, w64RiffGuid, static_cast<size_t> (juce::jmin (got, 16))) == 0)
    {
        if (got < 40)
            return failureProblem ("the W64 file is cut short: it ends at byte " + juce::String (got)
                                   + ", inside its header");

        if (std::memcmp (head + 24, w64WaveGuid, 16) == 0)
            return walkW64 (bytes);
    }

    // Fails for a file of 8 to 11 bytes, which has no complete form type at 8 to compare.
    if (! bytes.readAt (0, head, 12))
        return DeclaredSizes {};

    if (isId (head + 8, "WAVE") && (isId (head, "RIFF") || isId (head, "RF64")))
        return walkWav (bytes, head, isId (head, "RF64") ? "RF64" : "WAV");

    if (isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return walkAiff (bytes, head);

    return DeclaredSizes {};
}

// Builds in memory a file of the same format without any samples, for libsndfile to describe. RF64
// and W64 come out as plain RIFF, which is enough because only the format chunk matters. The walk
// must have kept that chunk, header included.
juce::MemoryBlock headerAlone (const DeclaredSizes& sizes)
{
    if (sizes.kind == "CAF")
    {
        // The file's header, version 1, its 'desc' chunk, and a 'data' chunk of its edit count alone.
        juce::MemoryOutputStream out;
        out.write ("caff", 4);
        out.writeShortBigEndian (1);
        out.writeShortBigEndian (0);
        out.write (sizes.formatChunk.getData(), sizes.formatChunk.getSize());
        out.write ("data", 4);
        out.writeInt64BigEndian (4);
        out.writeIntBigEndian (0);
        return out.getMemoryBlock();
    }

    const bool aiff = sizes.kind.startsWith ("AIFF");
    const auto& format = sizes.formatChunk;
    // The container's own ID and size, its form type, the format chunk (padded to an even size),
    // an empty chunk of samples; AIFF's has its offset and block size.
    const auto padded = format.getSize() + (format.getSize() & 1);
    const auto samplesHeader = aiff ? 16u : 8u;
    // Counts what follows the size field. A 16-byte 'fmt ' is 24 with its header: 4 + 24 + 8 = 36,
    // in a file of 44 bytes.
    const auto total = static_cast<juce::uint32> (4 + padded + samplesHeader);
    juce::MemoryOutputStream out;
    out.write (aiff ? "FORM" : "RIFF", 4);
    aiff ? out.writeIntBigEndian (static_cast<int> (total)) : out.writeInt (static_cast<int> (total));
    out.write (aiff ? (sizes.kind == "AIFF-C" ? "AIFC" : "AIFF") : "WAVE", 4);
    out.write (format.getData(), format.getSize());

    if ((format.getSize() & 1) != 0)
        out.writeByte (0);

    out.write (aiff ? "SSND" : "data", 4);
    // The offset and block size count towards the 'SSND' size, so an empty one says 8 where an
    // empty 'data' says 0.
    aiff ? out.writeIntBigEndian (8) : out.writeInt (0);

    if (aiff)
        out.writeRepeatedByte (0, 8);

    return out.getMemoryBlock();
}

Status checkNotCutShort (const DeclaredSizes& sizes, int frameBytes, juce::int64 fileSize)
{
    // Also keeps the divisions below from a frame size of zero.
    if (sizes.kind.isEmpty() || frameBytes <= 0)
        return done();

    const auto promised = sizes.framesPromised >= 0 ? sizes.framesPromised : sizes.dataBytes / frameBytes;
    // Whole frames only: with 4-byte frames, 3998 bytes hold 999, so a promise of 1000 is refused.
    // The result can be negative when the samples would start past the end of the file, hence the
    // floor of 0 in the message.
    const auto held = juce::jmin (sizes.dataBytes, fileSize - sizes.dataStart) / frameBytes;

    if (held >= promised)
        return done();

    return failureProblem ("the " + sizes.kind + " file is cut short: its header promises " + juce::String (promised)
                           + " frames, the file holds at most " + juce::String (juce::jmax<juce::int64> (0, held)));
}
} // namespace kelmsfold::render
