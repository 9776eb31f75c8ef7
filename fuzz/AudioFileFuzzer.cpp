// Any bytes as an input file for kelmsfold-render, as a damaged or crafted recording can be.
// Whatever they are, the walks over a header (WAV, W64, AIFF, CAF) or a stream's framing (FLAC
// metadata, Ogg pages, MP3 frames) and libsndfile behind them:
//   - take or refuse them without crashing, reading past a buffer or overflowing a sum;
//   - when they take a file of PCM or float samples, read every frame its header promises
//     without failing (a file cut short was refused), and never more frames than its bytes hold.

#include "fuzz/FuzzCheck.h"
#include "tools/render/input/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace kelmsfold::render;
    auto opened = openAudioStream (std::make_unique<juce::MemoryInputStream> (data, size, false));

    if (! opened.ok())
        return 0;

    auto& reader = *opened.value();
    const auto format = reader.getFormatName();
    // Decoders of compressed streams learn the length as they go: their reads may end early.
    const bool stored = format != "MP3" && format != "Ogg Vorbis" && format != "Opus" && format != "FLAC";
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * (reader.bitsPerSample / 8);

    if (stored)
        FUZZ_CHECK (reader.lengthInSamples * frameBytes <= static_cast<juce::int64> (size),
                    "%lld frames of %lld bytes in a file of %zu bytes", static_cast<long long> (reader.lengthInSamples),
                    static_cast<long long> (frameBytes), size);

    const auto frames = static_cast<int> (std::min<juce::int64> (reader.lengthInSamples, 1 << 16));
    juce::AudioBuffer<float> samples (static_cast<int> (reader.numChannels), frames);
    const auto read = reader.read (&samples, 0, frames, 0, true, reader.numChannels > 1);
    FUZZ_CHECK (read || ! stored, "reading %d frames of a %s file failed", frames, format.toRawUTF8());
    return 0;
}
