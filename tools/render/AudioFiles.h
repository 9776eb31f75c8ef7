#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace kelmsfold::render
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a mono or stereo WAV file (16/24-bit PCM or 32-bit float). On failure sets error.
std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error);

// Writes 32-bit float WAV beside the destination first and then moves it into place, so a failed
// write never leaves a partial file under the destination's name.
bool writeFloatWav (const juce::File& destination, const juce::AudioBuffer<float>& samples, double sampleRate,
                    juce::String& error);

// Writes any file the same way: the writer gets a temporary file beside the destination, which is
// moved into place only if the writer succeeds.
bool replaceFileWith (const juce::File& destination, const std::function<bool (const juce::File&)>& write,
                      juce::String& error);
} // namespace kelmsfold::render
