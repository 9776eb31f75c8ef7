#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelmsfold::render
{
// Audio that a render reads block by block, in order.
class BlockSource
{
public:
    virtual ~BlockSource() = default;

    virtual int getNumChannels() const = 0;
    virtual juce::int64 getLength() const = 0;
    virtual double getSampleRate() const = 0;

    // Frames [start, start + count) into the start of block; false if they cannot be read.
    virtual bool read (juce::AudioBuffer<float>& block, juce::int64 start, int count) = 0;

    // Why the last read failed, as one line.
    virtual juce::String failure() const = 0;
};

// The render's input, read block by block: a WAV file through its reader, or a short piece held
// in memory (the built-in phrase).
class InputAudio : public BlockSource
{
public:
    InputAudio (std::unique_ptr<juce::AudioFormatReader> fileReader, const juce::File& file);
    InputAudio (juce::AudioBuffer<float> samples, double sampleRate);

    int getNumChannels() const override { return numChannels; }
    juce::int64 getLength() const override { return length; }
    double getSampleRate() const override { return rate; }
    bool read (juce::AudioBuffer<float>& block, juce::int64 start, int count) override;
    juce::String failure() const override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String name; // the file's path
    juce::AudioBuffer<float> held;
    int numChannels = 0;
    juce::int64 length = 0;
    double rate = 0.0;
};
} // namespace kelmsfold::render
