#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kelmsfold::render
{
// The lowest and highest sample of each channel in equal chunks of frames: what a waveform
// picture needs, in memory that does not grow with the length. Chunks start one frame long; when
// there are maximumChunks of them, neighbours merge and chunks become twice as long.
class WaveformEnvelope
{
public:
    explicit WaveformEnvelope (int numChannels, int maximumChunks = 1 << 16);

    // The first count frames of block, after those added before.
    void add (const juce::AudioBuffer<float>& block, int count);

    int getNumChannels() const { return static_cast<int> (chunks.size()); }
    juce::int64 getLength() const { return length; }

    // The lowest and highest sample of frames [first, last), widened to whole chunks.
    juce::Range<float> rangeOf (int channel, juce::int64 first, juce::int64 last) const;

private:
    void mergeNeighbours();

    std::vector<std::vector<juce::Range<float>>> chunks; // per channel; the last may be unfinished
    size_t maximum;
    juce::int64 framesPerChunk = 1;
    juce::int64 framesInLastChunk = 0;
    juce::int64 length = 0;
};
} // namespace kelmsfold::render
