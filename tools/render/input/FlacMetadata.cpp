/*
 * Walks a FLAC file's metadata blocks by their own sizes and reports whether the header states a
 * length. Each pass refuses a block that the file ends inside, then steps over it until the
 * last-block flag is met. No audio frame is looked at.
 */
#include "tools/render/input/HeaderBytes.h"
#include "tools/render/input/StreamChecks.h"

namespace kelmsfold::render
{
using namespace header_bytes;

namespace
{
juce::String blockName (int type)
{
    const char* const names[] { "STREAMINFO",     "PADDING",  "APPLICATION", "SEEKTABLE",
                                "VORBIS_COMMENT", "CUESHEET", "PICTURE" };
    return type < 7 ? juce::String ("'") + names[type] + "' block" : "metadata block of type " + juce::String (type);
}
} // namespace

// "fLaC", then metadata blocks (a byte of last-block flag and type, a 24-bit size), STREAMINFO
// first, then the frames.
Result<StreamFacts> checkFlacMetadata (juce::InputStream& stream)
{
    Bytes bytes (stream);
    const auto fileSize = bytes.fileSize();
    StreamFacts facts { "FLAC" };

    for (juce::int64 position = 4;;)
    {
        uint8_t header[4];

        if (! bytes.readAt (position, header, 4))
            return failureProblem ("the FLAC file is cut short: it ends at byte " + juce::String (fileSize)
                                   + ", inside its metadata");

        const auto type = header[0] & 0x7f;
        // The bytes 84 00 01 00 give the last-block flag, type 4 and a size of 256.
        const auto size = static_cast<juce::int64> (be32 (header) & 0xffffff);
        const auto body = position + 4;

        if (position == 4 && (type != 0 || size < 34))
            return failureProblem ("the FLAC file is damaged: its first metadata block is not a 'STREAMINFO' block");

        if (size > fileSize - body)
            return runsPast ("FLAC", blockName (type), size, fileSize - body);

        if (type == 0)
        {
            // 36 bits of total samples after the block sizes, frame sizes, rate, channels and bits.
            uint8_t info[18];

            if (! bytes.readAt (body, info, 18))
                return failureProblem ("cannot read the FLAC file's 'STREAMINFO' block");

            // The count is the low half of byte 13 and then bytes 14 to 17; zero means the length
            // is unknown.
            facts.lengthPromised = (info[13] & 0x0f) != 0 || be32 (info + 14) != 0;
        }

        // Tested after the size check, so the last block too must fit in the file.
        if ((header[0] & 0x80) != 0)
            return facts;

        position = body + size;
    }
}
} // namespace kelmsfold::render
