#include "tools/render/input/HeaderBytes.h"
#include "tools/render/input/StreamChecks.h"

namespace kelmsfold::render
{
using namespace header_bytes;

namespace
{
// An MPEG audio Layer III frame header: the only layer the tool reads.
struct FrameHeader
{
    int version = 0; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int rateIndex = 0;
    bool mono = false;
    bool checksum = false; // a 16-bit CRC follows the header
    juce::int64 length = 0; // bytes, the header's included

    bool sameStreamAs (const FrameHeader& other) const
    {
        return version == other.version && rateIndex == other.rateIndex;
    }
};

// The header at p, or one of length 0 where there is none (free-format frames, whose length only
// the next frame's start gives, included).
FrameHeader frameHeaderAt (const uint8_t* p)
{
    FrameHeader header;
    const auto version = (p[1] >> 3) & 3;
    const auto layer = (p[1] >> 1) & 3;
    const auto bitrateIndex = p[2] >> 4;
    const auto rateIndex = (p[2] >> 2) & 3;

    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0 || version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3)
        return header;

    constexpr int mpeg1Rates[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    constexpr int mpeg2Rates[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    constexpr int sampleRates[] { 44100, 48000, 32000 };
    const auto mpeg1 = version == 3;
    const auto sampleRate = sampleRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const auto kilobits = (mpeg1 ? mpeg1Rates : mpeg2Rates)[bitrateIndex];
    header.version = version;
    header.rateIndex = rateIndex;
    header.mono = (p[3] >> 6) == 3;
    header.checksum = (p[1] & 1) == 0;
    header.length = (mpeg1 ? 144000 : 72000) * kilobits / sampleRate + ((p[2] >> 1) & 1);
    return header;
}

// The frame count of a Xing or Info tag (after the side information) or of a VBRI tag (32 bytes
// after the header) in the first frame; -1 where it has none.
juce::int64 taggedFrames (Bytes& bytes, juce::int64 frame, const FrameHeader& header, juce::String& tagName)
{
    const auto sideInfo = header.version == 3 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    uint8_t tag[18];

    if (bytes.readAt (frame + 4 + (header.checksum ? 2 : 0) + sideInfo, tag, 12)
        && (isId (tag, "Xing") || isId (tag, "Info")))
    {
        tagName = juce::String (reinterpret_cast<const char*> (tag), 4);
        return (be32 (tag + 4) & 1) != 0 ? static_cast<juce::int64> (be32 (tag + 8)) : -1;
    }

    if (bytes.readAt (frame + 36, tag, 18) && isId (tag, "VBRI"))
    {
        tagName = "VBRI";
        return static_cast<juce::int64> (be32 (tag + 14));
    }

    return -1;
}

// What may follow the last frame: an ID3v1 tag, an APE tag, Lyrics3.
bool isTrailingTag (const uint8_t* p, int size)
{
    return (size >= 3 && std::memcmp (p, "TAG", 3) == 0) || (size >= 8 && std::memcmp (p, "APETAGEX", 8) == 0)
        || (size >= 6 && std::memcmp (p, "LYRICS", 6) == 0);
}
} // namespace

// ID3v2 tags, then frames one after another, each header giving the next one's place. The walk
// judges only what it can be sure of: a frame the file ends inside, and, when the frames run
// whole to the end of the file (or to a tag there), fewer of them than a Xing, Info or VBRI tag
// counts. Anything else (bytes between frames, another stream's frames) ends the walk and is left
// to libsndfile.
Result<StreamFacts> checkMp3Frames (juce::InputStream& stream)
{
    Bytes bytes (stream);
    const auto fileSize = bytes.fileSize();
    StreamFacts facts { "MP3" };
    juce::int64 position = 0;
    uint8_t head[10];

    while (bytes.readAt (position, head, 3) && std::memcmp (head, "ID3", 3) == 0)
    {
        if (! bytes.readAt (position, head, 10))
            return failureProblem ("the MP3 file is cut short: it ends at byte " + juce::String (fileSize)
                                   + ", inside its ID3v2 tag's header");

        // A size of four 7-bit bytes, then a footer of 10 if the flags say so.
        const auto size = static_cast<juce::int64> ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14
                                                    | (head[8] & 0x7f) << 7 | (head[9] & 0x7f))
            + ((head[5] & 0x10) != 0 ? 10 : 0);

        if (size > fileSize - position - 10)
            return runsPast ("MP3", "ID3v2 tag", size, fileSize - position - 10);

        position += 10 + size;
    }

    FrameHeader first;
    juce::String tagName;
    juce::int64 promised = -1, frames = 0;

    for (;; ++frames)
    {
        uint8_t word[8] = {};
        const auto left = fileSize - position;
        const auto got = static_cast<int> (juce::jmin<juce::int64> (left, 8));

        if (got <= 0 || ! bytes.readAt (position, word, got))
            break; // the frames end with the file

        const auto header = got >= 4 ? frameHeaderAt (word) : FrameHeader {};

        if (header.length == 0 || (frames > 0 && ! header.sameStreamAs (first)))
        {
            if (got < 4 && word[0] == 0xff)
                return failureProblem ("the MP3 file is cut short: it ends at byte " + juce::String (fileSize)
                                       + ", inside a frame's header");

            if (! isTrailingTag (word, got))
                return facts; // not frames this walk follows: libsndfile's to judge

            break;
        }

        if (header.length > left)
            return failureProblem ("the MP3 file is cut short: its frame at byte " + juce::String (position) + " says "
                                   + juce::String (header.length) + " bytes, but only " + juce::String (left)
                                   + " are left in the file");

        if (frames == 0)
        {
            first = header;
            promised = taggedFrames (bytes, position, header, tagName);
            facts.lengthPromised = promised >= 0;
        }

        position += header.length;
    }

    const auto audioFrames = frames - (tagName.isNotEmpty() ? 1 : 0); // the tag's frame holds no audio

    if (promised >= 0 && audioFrames < promised)
        return failureProblem ("the MP3 file is cut short: its " + tagName + " tag promises " + juce::String (promised)
                               + " MPEG frames, the file holds "
                               + juce::String (juce::jmax<juce::int64> (0, audioFrames)));

    return facts;
}
} // namespace kelmsfold::render
