#include "tools/render/input/StreamChecks.h"

#include <cstring>

namespace kelmsfold::render
{
Result<StreamFacts> checkStreamFraming (juce::InputStream& stream)
{
    uint8_t head[4] = {};

    if (! stream.setPosition (0) || stream.read (head, 4) != 4)
        return StreamFacts {};

    if (std::memcmp (head, "fLaC", 4) == 0)
        return checkFlacMetadata (stream);

    if (std::memcmp (head, "OggS", 4) == 0)
        return checkOggPages (stream);

    // An ID3v2 tag, or a frame's sync word (11 bits set), starts an MP3 file.
    if (std::memcmp (head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return checkMp3Frames (stream);

    return StreamFacts {};
}
} // namespace kelmsfold::render
