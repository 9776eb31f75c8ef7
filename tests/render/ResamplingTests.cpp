// The render tool's resampler on its own: rate pairs down and up, mono and stereo, lengths from
// one frame to several of its source blocks.

#include "tools/render/input/InputAudio.h"
#include "tools/render/input/ResampledInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float level = 0.5f;

// A steady level (the right channel at half of it) of the given length.
juce::AudioBuffer<float> steady (int numChannels, int frames)
{
    juce::AudioBuffer<float> audio (numChannels, frames);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (audio.getWritePointer (channel), level / static_cast<float> (channel + 1),
                                           frames);

    return audio;
}

// Everything the resampler gives, read in render-sized blocks.
juce::AudioBuffer<float> readAll (kelmsfold::render::BlockSource& source, int blockSize)
{
    juce::AudioBuffer<float> all (source.getNumChannels(), static_cast<int> (source.getLength()));
    juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);

    for (juce::int64 start = 0; start < source.getLength(); start += blockSize)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (blockSize, source.getLength() - start));
        EXPECT_TRUE (source.read (block, start, count)) << source.failure();

        for (int channel = 0; channel < source.getNumChannels(); ++channel)
            all.copyFrom (channel, static_cast<int> (start), block, channel, 0, count);
    }

    return all;
}
} // namespace

// The length is the source's in time, to the nearest frame, and the converter's last frames
// (flushed after the source ends) are in it: a steady level comes through at that level from the
// first frames to the last, every channel on its own.
TEST (RenderResamplingTable, EveryRatePairChannelCountAndLengthGivesTheRoundedLengthAtTheSameLevel)
{
    const std::pair<double, double> ratePairs[] {
        { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 96000.0, 48000.0 },
        { 22050.0, 96000.0 }, { 8000.0, 384000.0 }, { 384000.0, 8000.0 },
    };

    for (const auto& [from, to] : ratePairs)
        for (const int numChannels : { 1, 2 })
            for (const int frames : { 1, 100, 4095, 4097, 30000 })
            {
                SCOPED_TRACE (juce::String (from) + " Hz to " + juce::String (to) + " Hz, " + juce::String (numChannels)
                              + " channels, " + juce::String (frames) + " frames");
                kelmsfold::render::InputAudio source (steady (numChannels, frames), from);
                auto resampled = kelmsfold::render::ResampledInput::create (source, to);
                ASSERT_TRUE (resampled.ok()) << resampled.problem().message;
                auto& input = *resampled.value();

                const auto expected = std::llround (static_cast<double> (frames) * to / from);
                ASSERT_EQ (input.getLength(), expected);
                EXPECT_EQ (input.getNumChannels(), numChannels);
                EXPECT_EQ (input.getSampleRate(), to);
                const auto audio = readAll (input, 512);

                // Within one source frame of either end, the level is there: nothing of the
                // converter's delay is lost at the end or left as silence at the start.
                const auto edge = static_cast<juce::int64> (std::ceil (to / from));

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const auto want = level / static_cast<float> (channel + 1);
                    const auto* samples = audio.getReadPointer (channel);
                    juce::int64 firstFull = -1, lastFull = -1;
                    double sum = 0.0;

                    for (juce::int64 i = 0; i < expected; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (samples[i])) << i;
                        ASSERT_LE (std::abs (samples[i]), 1.25f * want) << i;
                        sum += samples[i];

                        if (samples[i] >= 0.9f * want)
                        {
                            firstFull = firstFull < 0 ? i : firstFull;
                            lastFull = i;
                        }
                    }

                    if (frames < 100)
                        continue; // a few frames are a click, not a level

                    EXPECT_LE (firstFull, edge) << channel;
                    EXPECT_GE (lastFull, expected - 1 - edge) << channel;

                    if (frames >= 4095)
                    {
                        EXPECT_NEAR (sum / static_cast<double> (expected), want, 0.01 * want) << channel;
                    }
                }
            }
}
