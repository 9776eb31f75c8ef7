#include "tools/render/input/InputAudio.h"

#include "tools/render/input/AudioFiles.h"

namespace kelmsfold::render
{
InputAudio::InputAudio (std::unique_ptr<juce::AudioFormatReader> fileReader, const juce::File& file) :
    reader (std::move (fileReader)),
    name (file.getFullPathName()),
    numChannels (static_cast<int> (reader->numChannels)),
    length (reader->lengthInSamples),
    rate (reader->sampleRate)
{
}

InputAudio::InputAudio (juce::AudioBuffer<float> samples, double sampleRate) :
    name ("the built-in phrase"),
    held (std::move (samples)),
    numChannels (held.getNumChannels()),
    length (held.getNumSamples()),
    rate (sampleRate)
{
}

bool InputAudio::read (juce::AudioBuffer<float>& block, juce::int64 start, int count)
{
    if (reader != nullptr)
        return reader->read (&block, 0, count, start, true, true);

    for (int channel = 0; channel < numChannels; ++channel)
        block.copyFrom (channel, 0, held, channel, static_cast<int> (start), count);

    return true;
}

// A file cut short is said as openAudioFile says it of a WAV file: what is wrong, then the path.
juce::String InputAudio::failure() const
{
    const auto why = reader != nullptr ? whyReadFailed (*reader) : juce::String();
    return why.isNotEmpty() ? why + ": " + name : "cannot read the samples of " + name;
}
} // namespace kelmsfold::render
