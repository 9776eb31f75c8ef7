// An input whose rate differs from the render's is resampled, not relabelled: a 1 kHz sine at
// 44.1 kHz rendered dry at 48 kHz comes out at 1 kHz, clean.

#include "tests/support/FloatWav.h"
#include "tests/support/RenderToolRun.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

float_wav::Audio sine (double frequency, double sampleRate, double seconds)
{
    float_wav::Audio audio { 2, sampleRate, { {}, {} } };
    const auto frames = static_cast<size_t> (seconds * sampleRate);

    for (size_t i = 0; i < frames; ++i)
        for (auto& channel : audio.channels)
            channel.push_back (
                static_cast<float> (0.5 * std::sin (twoPi * frequency * static_cast<double> (i) / sampleRate)));

    return audio;
}

// The least-squares fit of a sinusoid at `frequency` to samples [from, to): its phase, and what
// the fit leaves unexplained against the sinusoid's power, in dB.
struct SineFit
{
    double phase;
    double residualDb;
};

SineFit fitSine (const std::vector<float>& x, double frequency, double sampleRate, size_t from, size_t to)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;

    for (size_t i = from; i < to; ++i)
    {
        const double angle = twoPi * frequency * static_cast<double> (i) / sampleRate;
        const double s = std::sin (angle), c = std::cos (angle), v = x[i];
        ss += s * s, cc += c * c, sc += s * c, xs += v * s, xc += v * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0;

    for (size_t i = from; i < to; ++i)
    {
        const double angle = twoPi * frequency * static_cast<double> (i) / sampleRate;
        const double e = x[i] - a * std::sin (angle) - b * std::cos (angle);
        residual += e * e;
    }

    const double power = (a * a + b * b) / 2.0;
    return { std::atan2 (b, a), 10.0 * std::log10 (residual / static_cast<double> (to - from) / power) };
}
} // namespace

TEST (RenderResampling, ASineAt44100RenderedAt48000StaysAtItsPitchAndClean)
{
    const auto folder = juce::File::createTempFile ("resampling");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("sine-44100.wav");
    const auto output = folder.getChildFile ("sine-48000.wav");
    ASSERT_TRUE (float_wav::write (input.getFullPathName().toStdString(), sine (1000.0, 44100.0, 3.0)));

    juce::ChildProcess process;
    ASSERT_TRUE (
        process.start (render_tool::toolWith ({ "--input", input.getFullPathName(), "--sample-rate", "48000", "--set",
                                                "mix=0", "--tail", "0", "--output", output.getFullPathName() })));
    const auto said = process.readAllProcessOutput();
    ASSERT_EQ (process.getExitCode(), 0u) << said;
    EXPECT_TRUE (said.contains ("resampling the input from 44100 Hz to 48000 Hz")) << said;

    const auto rendered = float_wav::read (output.getFullPathName().toStdString());
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->sampleRate, 48000.0);
    EXPECT_EQ (rendered->channels[0].size(), 144000u) << "three seconds at the render's rate";

    // Two one-second windows a second apart, clear of the resampler's start and end: the phase
    // a 1 kHz fit finds moves by 2 pi (f - 1000) per second, so the frequency is 1000 Hz within
    // 0.1 Hz when the phases agree within 0.2 pi; what the fit leaves is distortion and noise.
    const auto& left = rendered->channels[0];
    const auto early = fitSine (left, 1000.0, 48000.0, 12000, 60000);
    const auto late = fitSine (left, 1000.0, 48000.0, 60000, 108000);
    const auto phaseDrift = std::remainder (late.phase - early.phase, twoPi);
    EXPECT_LT (std::abs (phaseDrift / twoPi), 0.1) << "frequency off by " << phaseDrift / twoPi << " Hz";
    EXPECT_LT (early.residualDb, -90.0);
    EXPECT_LT (late.residualDb, -90.0);

    folder.deleteRecursively();
}
