#pragma once

#include "common/JuceCompat.h"
#include "tools/render/input/AudioFiles.h"
#include "tools/render/output/PendingFiles.h"

#include <limits>

// Whole audio files for the tests: read as kelmsfold-render opens its input, written as 32-bit
// float WAV the way the tool replaces a file.
namespace audio_file_access
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

inline kelmsfold::render::Result<LoadedAudio> read (const juce::File& file)
{
    auto opened = kelmsfold::render::openAudioFile (file);

    if (! opened.ok())
        return opened.problem();

    auto& reader = *opened.value();

    if (reader.lengthInSamples > std::numeric_limits<int>::max() - 1)
        return kelmsfold::render::failureProblem ("input file too long: " + file.getFullPathName());

    LoadedAudio audio;
    audio.sampleRate = reader.sampleRate;
    const auto length = static_cast<int> (reader.lengthInSamples);
    audio.samples.setSize (static_cast<int> (reader.numChannels), length);

    if (! reader.read (&audio.samples, 0, length, 0, true, true))
        return kelmsfold::render::failureProblem ("cannot read the samples of " + file.getFullPathName());

    return audio;
}

inline kelmsfold::render::Status writeFloatWav (const juce::File& destination, const juce::AudioBuffer<float>& samples,
                                                double sampleRate)
{
    return kelmsfold::render::replaceFileWith (
        destination,
        [&] (juce::OutputStream& file)
        {
            // The writer owns its stream and completes the header when it is destroyed: it writes
            // into memory, which then goes into the file.
            juce::MemoryBlock bytes;
            {
                auto writer = JuceCompat::createWavWriter (std::make_unique<juce::MemoryOutputStream> (bytes, false),
                                                           sampleRate, samples.getNumChannels(), 32);

                if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
                    return false;
            }
            return file.write (bytes.getData(), bytes.getSize());
        });
}
} // namespace audio_file_access
