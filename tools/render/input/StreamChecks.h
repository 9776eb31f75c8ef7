#pragma once

#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

namespace kelmsfold::render
{
// What a compressed file's own framing says before libsndfile decodes it. libsndfile takes a file
// whose last Ogg page or MP3 frame the file ends inside, or whose metadata it ends in, and then
// decodes less than the header promised, or says the file is of an unimplemented format; these
// walks name the file's end instead. Each reads the file once, in time linear in its size and in
// memory of a page at most.
struct StreamFacts
{
    juce::String kind; // "FLAC", "Ogg Vorbis", "Opus", "Ogg", "MP3"; empty for any other file
    // The header gives the number of frames (FLAC's STREAMINFO total when not 0, an Ogg stream's
    // last granule position, an MP3's Xing, Info or VBRI frame count): a decoder that gives fewer
    // means the file was cut short.
    bool lengthPromised = false;
};

// Recognises FLAC, Ogg and MP3 by their first bytes and walks their framing: FLAC's metadata
// blocks, every Ogg page through libogg (its checksum, the last page's end-of-stream flag), an
// MP3's ID3v2 tag and frame headers. A problem names what is wrong, without the file's path.
Result<StreamFacts> checkStreamFraming (juce::InputStream& stream);

// The walks, each from the start of its file.
Result<StreamFacts> checkFlacMetadata (juce::InputStream& stream);
Result<StreamFacts> checkOggPages (juce::InputStream& stream);
Result<StreamFacts> checkMp3Frames (juce::InputStream& stream);
} // namespace kelmsfold::render
