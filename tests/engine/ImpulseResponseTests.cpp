#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace engine_test;

// An impulse through the whole engine, one test per mode. The expected echo levels are
// worked out here from the engine's documented formulas: the line stores tanh of input
// plus fed-back repeat, each repeat passes the colour stage once more than the one
// before, and the heard echo is the raw tap shaped by the mode and scaled by the mix.
//
// 80 ms at 51200 Hz is exactly 4096 samples, so the step clock (1/4096 per frame) counts
// without rounding and its steps fall on known frames.

namespace
{
constexpr double rate = 51200.0;
constexpr int period = 4096;
constexpr float amplitude = 0.5f;

EngineSettings impulseSettings (int mode)
{
    auto s = plainSettings();
    s.mode = mode;
    s.time = 80.0f;
    s.character = 1.0f;
    s.repeats = 0.6f;
    s.mix = 0.5f;
    s.spread = 0.5f;
    return s;
}

std::vector<std::array<float, 2>> runImpulse (DelayEngine& engine, int frames)
{
    std::vector<std::array<float, 2>> out;

    for (int n = 0; n < frames; ++n)
    {
        const float in = n == 0 ? amplitude : 0.0f;
        out.push_back (process (engine, in, in));
    }

    return out;
}

/** The colour stage for a sample arriving after a long silence (filters at rest),
    age off: blend 0.7 and drive 1.5 in Wispmark at character 1, a plain tanh otherwise.
*/
double colourFromRest (double x, bool wispmark)
{
    if (! wispmark)
        return std::tanh (x);

    const double toneCoefficient = 1.0 - std::exp (-twoPi * 900.0 / rate);
    const double lowPassed = toneCoefficient * x;
    return std::tanh ((0.7 * lowPassed + 0.3 * x) * 1.5) / 1.5;
}

/** Levels stored in the lines: the first is the clipped input, each next one the
    clipped, fed-back colour of the one before.
*/
std::vector<double> storedEchoes (int count, double repeats, bool wispmark)
{
    std::vector<double> echoes { std::tanh (static_cast<double> (amplitude)) };

    while (static_cast<int> (echoes.size()) < count)
        echoes.push_back (std::tanh (repeats * colourFromRest (echoes.back(), wispmark)));

    return echoes;
}

void expectDryAndSilenceBeforeFirstEcho (const std::vector<std::array<float, 2>>& out, double mix)
{
    EXPECT_FLOAT_EQ (out[0][0], static_cast<float> ((1.0 - mix) * amplitude));

    for (int n = 1; n < period; ++n)
        ASSERT_EQ (out[static_cast<std::size_t> (n)][0], 0.0f) << "frame " << n;
}
} // namespace

//==============================================================================
TEST (ImpulseResponse, WispmarkEchoesDarkenAndFallWithRepeats)
{
    DelayEngine engine;
    prepareWith (engine, impulseSettings (0), rate);
    ASSERT_EQ (stateOf (engine).delaySamples, static_cast<double> (period));

    const int echoCount = 4;
    const auto out = runImpulse (engine, echoCount * period + 1);
    const auto stored = storedEchoes (echoCount, 0.6, true);

    expectDryAndSilenceBeforeFirstEcho (out, 0.5);

    for (int k = 1; k <= echoCount; ++k)
    {
        const auto& frame = out[static_cast<std::size_t> (k) * static_cast<std::size_t> (period)];
        const double expected = 0.5 * stored[static_cast<std::size_t> (k - 1)];
        EXPECT_NEAR (frame[0], expected, 2.0e-6) << "echo " << k;
        EXPECT_EQ (frame[0], frame[1]) << "echo " << k;
    }

    // Each pass darkens and softens: the repeats fall faster than the feedback alone would.
    EXPECT_LT (stored[1], 0.6 * stored[0]);
}

TEST (ImpulseResponse, SwellrowEchoesSwellWithTheTide)
{
    // One beat at 120 BPM: a tide cycle of 0.5 s, 25600 frames.
    DelayEngine engine;
    auto s = impulseSettings (1);
    s.rate = 0;
    prepareWith (engine, s, rate, 120.0);
    ASSERT_EQ (stateOf (engine).tempoInUse, 120.0);

    const int echoCount = 6;
    const auto out = runImpulse (engine, echoCount * period + 1);
    const auto stored = storedEchoes (echoCount, 0.6, false);

    expectDryAndSilenceBeforeFirstEcho (out, 0.5);

    for (int k = 1; k <= echoCount; ++k)
    {
        const int n = k * period;
        const double tide = std::fmod ((n + 1) / 25600.0, 1.0); // the clock has stepped n + 1 times
        const double swell = 0.12 + 0.88 * (0.5 - 0.5 * std::cos (twoPi * tide));
        const auto& frame = out[static_cast<std::size_t> (n)];

        EXPECT_NEAR (frame[0], 0.5 * stored[static_cast<std::size_t> (k - 1)] * swell, 2.0e-6) << "echo " << k;
        EXPECT_EQ (frame[0], frame[1]) << "echo " << k;
    }
}

TEST (ImpulseResponse, GlimmetEchoesFollowTheGateButFeedbackDoesNot)
{
    // "Three lights" opens on steps 0, 3 and 6 only. Spread 0 keeps the wet signal mono
    // and the tilt at 0.
    DelayEngine engine;
    auto s = impulseSettings (2);
    s.pattern = 2;
    s.spread = 0.0f;
    s.repeats = 0.7f;
    prepareWith (engine, s, rate);

    const int echoCount = 7;
    const int frames = echoCount * period + 1;
    const auto out = runImpulse (engine, frames);
    const auto stored = storedEchoes (echoCount, 0.7, false);

    // The gate gain follows its target with the 25 ms smoothing; the step at frame n has
    // counted n + 1 periods of 4096 frames.
    const double levels[8] { 1, 0, 0, 1, 0, 0, 1, 0 };
    const double k = 1.0 - std::exp (-1.0 / (rate * 0.025));
    std::vector<double> gate;
    double gain = 1.0;

    for (int n = 0; n < frames; ++n)
    {
        const double target = levels[((n + 1) / period) % 8];
        gain = std::abs (target - gain) < 1.0e-4 ? target : gain + (target - gain) * k;
        gate.push_back (gain);
    }

    expectDryAndSilenceBeforeFirstEcho (out, 0.5);

    for (int e = 1; e <= echoCount; ++e)
    {
        const auto n = static_cast<std::size_t> (e) * static_cast<std::size_t> (period);
        EXPECT_NEAR (out[n][0], 0.5 * stored[static_cast<std::size_t> (e - 1)] * gate[n], 5.0e-6) << "echo " << e;
        EXPECT_EQ (out[n][0], out[n][1]) << "echo " << e;
    }

    // The fourth echo comes back loud after two closed steps: the gate shapes only what
    // is heard, never what is fed back.
    EXPECT_GT (out[std::size_t { 4 } * period][0], 0.9 * 0.5 * stored[3]);
    EXPECT_LT (out[std::size_t { 3 } * period][0], 0.01 * out[std::size_t { 4 } * period][0]);
}
