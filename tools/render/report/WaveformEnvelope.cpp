/*
 * Condenses a stream of audio into a bounded list of low and high values per channel, and answers
 * range queries from it. Samples widen the last chunk until it is full; when a new chunk is due
 * and the list is full, neighbours merge first. The channels advance in step and share one chunk
 * length, so the first channel's size stands for the others.
 */
#include "tools/render/report/WaveformEnvelope.h"

namespace kelmsfold::render
{
WaveformEnvelope::WaveformEnvelope (int numChannels, int maximumChunks) :
    chunks (static_cast<size_t> (numChannels)),
    maximum (static_cast<size_t> (std::max (2, maximumChunks & ~1))) // even, so that merging leaves no half chunk
{
    for (auto& channel : chunks)
        channel.reserve (maximum);
}

void WaveformEnvelope::add (const juce::AudioBuffer<float>& block, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const bool startsChunk = framesInLastChunk == 0;

        // Merging waits for a chunk boundary, so it joins finished chunks only. With a maximum of
        // 4, frames 0 to 3 fill four chunks; frame 4 first turns them into two chunks of 2 frames,
        // then starts the third.
        if (startsChunk && ! chunks.empty() && chunks.front().size() == maximum)
            mergeNeighbours();

        for (size_t channel = 0; channel < chunks.size(); ++channel)
        {
            const auto sample = block.getSample (static_cast<int> (channel), i);

            if (startsChunk)
                chunks[channel].emplace_back (sample, sample);
            else
                chunks[channel].back() = chunks[channel].back().getUnionWith (sample);
        }

        framesInLastChunk = (framesInLastChunk + 1) % framesPerChunk;
        ++length;
    }
}

void WaveformEnvelope::mergeNeighbours()
{
    for (auto& channel : chunks)
    {
        // Works in place: slot i is written only after slots 2i and 2i + 1 are read, and later
        // steps read further on.
        for (size_t i = 0; i < channel.size() / 2; ++i)
            channel[i] = channel[2 * i].getUnionWith (channel[2 * i + 1]);

        channel.resize (channel.size() / 2);
    }

    framesPerChunk *= 2;
}

juce::Range<float> WaveformEnvelope::rangeOf (int channel, juce::int64 first, juce::int64 last) const
{
    const auto& ranges = chunks[static_cast<size_t> (channel)];
    const auto firstChunk = static_cast<size_t> (first / framesPerChunk);
    // The end rounds up: with 4 frames per chunk, frames [0, 5) need (5 + 3) / 4 = 2 chunks.
    const auto endChunk = std::min (ranges.size(), static_cast<size_t> ((last + framesPerChunk - 1) / framesPerChunk));

    if (firstChunk >= endChunk)
        return {};

    auto range = ranges[firstChunk];

    for (auto i = firstChunk + 1; i < endChunk; ++i)
        range = range.getUnionWith (ranges[i]);

    return range;
}
} // namespace kelmsfold::render
