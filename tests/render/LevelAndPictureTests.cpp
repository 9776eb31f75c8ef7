// What the render tool measures of its output (levels, the automatic tail's end) and the pieces of
// its waveform picture.

#include "tools/render/output/SampleQuantiser.h"
#include "tools/render/output/TailEnd.h"
#include "tools/render/report/WaveformEnvelope.h"
#include "tools/render/report/WaveformPlot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

TEST (RenderToolParts, NonFiniteSamplesAreWrittenAsZeroCountedAndNeverQuiet)
{
    using kelmsfold::render::SampleFormat;
    const float hostile[] { std::nanf (""), INFINITY, -INFINITY, 0.5f };

    for (const auto format : { SampleFormat::float32, SampleFormat::pcm16, SampleFormat::pcm24 })
    {
        SCOPED_TRACE (static_cast<int> (format));
        kelmsfold::render::SampleQuantiser quantiser (format);
        std::array<float, 4> samples;
        std::copy (std::begin (hostile), std::end (hostile), samples.begin());
        std::array<int, 4> pcm {};

        if (quantiser.isPcm())
            quantiser.quantise (samples.data(), pcm.data(), 4);
        else
            quantiser.measure (samples.data(), 4);

        EXPECT_EQ (quantiser.levels().nonFinite, 3);
        EXPECT_EQ (quantiser.levels().clipped, 0) << "an infinity is no clipped sample";
        EXPECT_FLOAT_EQ (quantiser.levels().peak, 0.5f);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE (quantiser.isPcm() ? std::abs (pcm[i]) <= (1 << 16) : std::equal_to<float>() (samples[i], 0.0f))
                << i;
    }

    // Two seconds of NaN in the tail: loud, so all of it is kept.
    auto tail = kelmsfold::render::TailEnd::automatic (3.0, 1000.0);
    juce::AudioBuffer<float> block (2, 1000);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (block.getWritePointer (channel), std::nanf (""), 1000);

    for (int second = 0; second < 2; ++second)
        EXPECT_EQ (tail.watch (block, 0, 1000), 1000) << "a NaN stream is not silence";

    EXPECT_EQ (tail.length(), 2000);
}

// The automatic tail at 1000 Hz (a margin of 100 frames): each block says how many of its frames
// surely stay (up to its last sound), and the tail's length is the last sound and the margin,
// never more than was rendered.
TEST (RenderToolParts, AutomaticTailKeepsUpToTheLastSoundAndAMargin)
{
    struct Case
    {
        const char* name;
        std::vector<int> soundAt; // frames of the 3-second tail above -90 dBFS
        std::vector<int> surePerSecond; // what watch says of each second
        juce::int64 length;
    };

    const Case cases[] {
        { "silence", {}, { 0, 0, 0 }, 100 },
        { "one sound, then quiet", { 10 }, { 11, 0, 0 }, 111 },
        { "sound after a long silence", { 10, 2500 }, { 11, 0, 501 }, 2601 },
        { "sound near the end: the margin is cut short", { 2950 }, { 0, 0, 951 }, 3000 },
        { "sound in the last frame", { 2999 }, { 0, 0, 1000 }, 3000 },
    };

    const auto quiet = juce::Decibels::decibelsToGain (-91.0f), loud = juce::Decibels::decibelsToGain (-89.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tail = kelmsfold::render::TailEnd::automatic (3.0, 1000.0);
        EXPECT_EQ (tail.longest(), 3000);

        for (int second = 0; second < 3; ++second)
        {
            juce::AudioBuffer<float> block (2, 1000);
            juce::FloatVectorOperations::fill (block.getWritePointer (0), quiet, 1000);
            block.clear (1, 0, 1000);

            for (const auto frame : c.soundAt)
                if (frame / 1000 == second)
                    block.setSample (1, frame % 1000, -loud);

            EXPECT_EQ (tail.watch (block, 0, 1000), c.surePerSecond[static_cast<size_t> (second)]) << second;
        }

        EXPECT_TRUE (tail.finished());
        EXPECT_EQ (tail.length(), c.length);
        EXPECT_EQ (tail.quietAtTheEnd(), c.length - (c.soundAt.empty() ? 0 : c.soundAt.back() + 1));
    }

    // A fixed tail keeps every frame rendered.
    auto fixed = kelmsfold::render::TailEnd::fixed (1.0, 1000.0);
    juce::AudioBuffer<float> silence (1, 1000);
    silence.clear();
    EXPECT_EQ (fixed.watch (silence, 0, 1000), 1000);
    EXPECT_EQ (fixed.length(), 1000);
    EXPECT_EQ (fixed.quietAtTheEnd(), 0);
}

TEST (RenderToolParts, WaveformEnvelopeKeepsEveryExtremeInBoundedMemory)
{
    // A ramp with one spike per second, longer than the chunks allow one frame each.
    const int maximumChunks = 64;
    kelmsfold::render::WaveformEnvelope envelope (1, maximumChunks);
    juce::AudioBuffer<float> block (1, 1000);

    for (int start = 0; start < 100000; start += block.getNumSamples())
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i,
                             (start + i) % 25000 == 777 ? 1.0f : static_cast<float> (start + i) / 100000.0f - 0.5f);

        envelope.add (block, block.getNumSamples());
    }

    EXPECT_EQ (envelope.getLength(), 100000);

    // 100000 frames in at most 64 chunks: 2048 frames each.
    const auto whole = envelope.rangeOf (0, 0, 100000);
    EXPECT_FLOAT_EQ (whole.getStart(), -0.5f);
    EXPECT_FLOAT_EQ (whole.getEnd(), 1.0f);

    for (const int spike : { 777, 25777, 50777, 75777 })
    {
        EXPECT_FLOAT_EQ (envelope.rangeOf (0, spike, spike + 1).getEnd(), 1.0f) << spike;
        EXPECT_LE (envelope.rangeOf (0, spike + 2048, spike + 4096).getEnd(), 0.5f) << "neighbours stay apart";
    }
}

TEST (RenderPlotTimeAxis, TicksStepOneTwoFiveAndLeaveRoomForTheirLabelsFromASecondToAnHour)
{
    const auto width = kelmsfold::render::plotAreaOf (1600, 900).getWidth();

    for (const auto seconds : { 0.3, 1.0, 3.0, 9.5, 30.0, 75.0, 400.0, 1000.0, 3612.0 })
    {
        SCOPED_TRACE (seconds);
        const auto step = kelmsfold::render::timeTickStep (seconds, width);
        const auto unit = step >= 3600.0 ? 3600.0 : (step >= 60.0 ? 60.0 : 1.0);
        const auto mantissa = step / unit / std::pow (10.0, std::floor (std::log10 (step / unit) + 1e-9));
        EXPECT_TRUE (std::abs (mantissa - 1.0) < 1e-9 || std::abs (mantissa - 2.0) < 1e-9
                     || std::abs (mantissa - 5.0) < 1e-9 || std::equal_to<double>() (step, 1800.0))
            << step;

        const auto ticks = std::floor (seconds / step) + 1;
        EXPECT_GE (ticks, 4);
        EXPECT_LE (ticks, 26);

        // Labels are at most this many characters of 13-pixel text: under 8 pixels each.
        const auto longest = kelmsfold::render::timeLabel (std::floor (seconds / step) * step, step).length();
        EXPECT_GE (step / seconds * width, longest * 8.0 + 12.0);
    }

    EXPECT_EQ (kelmsfold::render::timeLabel (1.5, 0.5), "1.5 s");
    EXPECT_EQ (kelmsfold::render::timeLabel (0.25, 0.05), "0.25 s");
    EXPECT_EQ (kelmsfold::render::timeLabel (40.0, 20.0), "40 s");
    EXPECT_EQ (kelmsfold::render::timeLabel (720.0, 120.0), "12:00");
    EXPECT_EQ (kelmsfold::render::timeLabel (3900.0, 300.0), "1:05:00");
}
