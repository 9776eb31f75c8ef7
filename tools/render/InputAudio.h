#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelmsfold::render
{
// The render's input, read block by block: a WAV file through its reader, or a short piece held
// in memory (the built-in phrase).
class InputAudio
{
public:
    explicit InputAudio (std::unique_ptr<juce::AudioFormatReader> fileReader);
    InputAudio (juce::AudioBuffer<float> samples, double sampleRate);

    int getNumChannels() const { return numChannels; }
    juce::int64 getLength() const { return length; }
    double getSampleRate() const { return rate; }

    // Frames [start, start + count) into the start of block; false if the file cannot be read.
    bool read (juce::AudioBuffer<float>& block, juce::int64 start, int count);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> held;
    int numChannels = 0;
    juce::int64 length = 0;
    double rate = 0.0;
};
} // namespace kelmsfold::render
