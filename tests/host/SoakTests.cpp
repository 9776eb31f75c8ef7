// Over an hour of audio through the built bundle with the feedback at its maximum, in every mode
// and direction: a phrase played loud, then a minute of silence in which the repeats die away.
// Wet only at 0 dB, the output is what the soft clip stored in the lines, so it never leaves
// [-1, 1]; it never turns non-finite; it never holds a denormal, the trace of arithmetic that runs
// unflushed (and slower) while the repeats die away; and no second of the silence costs much more
// per block than the music, late cycles no more than early ones.
//
// KELMSFOLD_SOAK_SECONDS sets the processing time shared among the nine modes and directions
// (60 unless set); scripts/soak.sh runs a longer soak.

#include "common/Median.h"
#include "tests/host/HostedTestSupport.h"
#include "tools/render/input/DemoPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// At the shortest delay and the largest feedback the repeats fall by at least a tenth every
// 40 ms: within the minute of silence they reach the denormal range and, flushed, end at zero.
constexpr double silenceSeconds = 60.0;
constexpr int blocksPerSecond = static_cast<int> (sampleRate) / blockSize;

double soakSeconds()
{
    const auto* text = std::getenv ("KELMSFOLD_SOAK_SECONDS");
    const auto seconds = text != nullptr ? std::atof (text) : 60.0;
    return seconds > 0.0 ? seconds : 60.0;
}

using kelmsfold::median;
constexpr auto upperMiddle = kelmsfold::EvenMedian::upperMiddle; // of an even count, a block's own time

double ratio (double a, double b) { return std::max (a, b) / std::max (std::min (a, b), 1e-12); }

struct SoakFigures
{
    long blocks = 0;
    int cycles = 0;
    float peak = 0.0f;
    float musicPeak = 0.0f;
    long nonFinite = 0;
    long subnormal = 0; // what unflushed arithmetic leaves as the repeats die away
    std::vector<double> musicNanos, firstCycleNanos, lastCycleNanos;

    // The median block of the slowest second of silence: a slow stretch shows, a stray
    // preemption does not.
    double slowestSilentSecond = 0.0;
};

class HostedSoak : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosted_test::loadBundle (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);

        // The phrase loud enough for the input guard and the soft clip to work hard.
        phrase = kelmsfold::render::makeDemoPhrase (sampleRate);
        phrase.applyGain (6.0f);
    }

    // Cycles of the phrase and silence until the time is up, at least two of them.
    SoakFigures soak (double seconds)
    {
        SoakFigures figures;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto musicBlocks = phrase.getNumSamples() / blockSize;
        const auto silenceBlocks = static_cast<int> (silenceSeconds) * blocksPerSecond;
        const auto started = std::chrono::steady_clock::now();
        const auto elapsed = [&started]
        { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };

        while (figures.cycles < 2 || elapsed() < seconds)
        {
            std::vector<double> cycleNanos, silentSecond;

            for (int b = 0; b < musicBlocks + silenceBlocks; ++b)
            {
                const bool music = b < musicBlocks;

                for (int channel = 0; channel < 2; ++channel)
                {
                    if (music)
                        block.copyFrom (channel, 0, phrase, channel, b * blockSize, blockSize);
                    else
                        block.clear (channel, 0, blockSize);
                }

                const auto before = std::chrono::steady_clock::now();
                plugin->processBlock (block, midi);
                const auto nanos =
                    std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - before).count();
                ++figures.blocks;
                cycleNanos.push_back (nanos);

                if (music)
                {
                    figures.musicNanos.push_back (nanos);
                }
                else
                {
                    silentSecond.push_back (nanos);

                    if (static_cast<int> (silentSecond.size()) == blocksPerSecond)
                    {
                        figures.slowestSilentSecond =
                            std::max (figures.slowestSilentSecond, median (silentSecond, upperMiddle));
                        silentSecond.clear();
                    }
                }

                for (int channel = 0; channel < 2; ++channel)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto sample = block.getSample (channel, i);

                        if (! std::isfinite (sample))
                            ++figures.nonFinite;
                        else
                            figures.peak = std::max (figures.peak, std::abs (sample));

                        if (std::fpclassify (sample) == FP_SUBNORMAL)
                            ++figures.subnormal;
                    }

                    if (music)
                        figures.musicPeak = std::max (figures.musicPeak, block.getMagnitude (channel, 0, blockSize));
                }
            }

            if (figures.cycles++ == 0)
                figures.firstCycleNanos = cycleNanos;
            else
                figures.lastCycleNanos = cycleNanos;
        }

        return figures;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> phrase;
};
} // namespace

TEST_F (HostedSoak, FullFeedbackStaysFiniteBoundedAndEvenlyPricedInEveryModeAndDirection)
{
    const char* const modes[] { "Wispmark", "Swellrow", "Glimmet" };
    const char* const directions[] { "Forward", "Reverse", "Alternating" };
    const auto secondsEach = soakSeconds() / 9.0;
    long blocks = 0;
    int configuration = 0;

    for (const auto* mode : modes)
    {
        for (const auto* direction : directions)
        {
            SCOPED_TRACE (juce::String (mode) + " " + direction);
            using hosted_test::set;
            set (*plugin, "mode", mode);
            set (*plugin, "direction", direction);
            set (*plugin, "repeats", "0.9");
            set (*plugin, "mix", "1");
            set (*plugin, "output", "0");
            set (*plugin, "character", "1");
            set (*plugin, "spread", "1");
            set (*plugin, "sync", "off");
            set (*plugin, "time", "40");
            set (*plugin, "age", configuration % 3 == 0 ? "on" : "off");
            hosted_test::prepareWithSettings (*plugin, sampleRate, blockSize);

            const auto figures = soak (secondsEach);
            blocks += figures.blocks;
            ++configuration;

            const auto music = median (figures.musicNanos, upperMiddle);
            const auto first = median (figures.firstCycleNanos, upperMiddle);
            const auto last = median (figures.lastCycleNanos, upperMiddle);
            std::cout << "soak " << mode << " " << direction << ": " << figures.cycles << " cycles, " << figures.blocks
                      << " blocks, peak " << figures.peak << ", " << figures.subnormal
                      << " subnormal samples; median ns per block: music " << music << ", slowest second of silence "
                      << figures.slowestSilentSecond << ", first cycle " << first << ", last cycle " << last
                      << std::endl;

            EXPECT_EQ (figures.nonFinite, 0);
            EXPECT_EQ (figures.subnormal, 0) << "the repeats decayed through unflushed denormals";
            EXPECT_LE (figures.peak, 1.0f + 1e-6f);
            EXPECT_GT (figures.musicPeak, 0.9f) << "the soft clip must be driven for its bound to mean anything";
            EXPECT_LT (figures.slowestSilentSecond / music, 3.0) << "silence slower than music";
            EXPECT_LT (ratio (first, last), 3.0) << "late cycles cost otherwise than early ones";
        }
    }

    std::cout << "soak: " << blocks << " blocks of " << blockSize << " frames, "
              << static_cast<double> (blocks) * blockSize / sampleRate / 60.0 << " minutes of audio" << std::endl;
}
