/*
 * Drives a delay engine mostly one frame at a time and checks its outputs and inner state against
 * closed-form values: the input guard, the dry path, bypass, output trim, control glides and the
 * switch between modes. Past the unprepared case, tests prepare the engine with starting settings,
 * apply changed ones, run frames, and read the result through stateOf. Preparation has to start
 * the smoothed controls at their targets, so only a later apply sets off a glide. Most
 * expectations rest on one rule: a control covers a fixed share of its remaining distance per
 * frame, with a time constant of 25 ms, or 1200 frames at 48 kHz.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace engine_test;

namespace
{
// Used only as input. NaN is unequal even to itself, so an expected value of NaN could never pass
// EXPECT_EQ.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** Every scalar of the engine's running state, for before-and-after comparisons. */
std::vector<double> runningState (const DelayEngine& e)
{
    const auto& state = stateOf (e);
    // Values are widened to double, which holds every float exactly, so comparing two snapshots is
    // a bit-level test apart from signed zeros and NaN. The delay line enters by its length alone;
    // its samples are not compared.
    return { static_cast<double> (state.delayBufferLeft.size()),
             static_cast<double> (state.writeIndex),
             state.sampleRate,
             state.delaySamples,
             state.pendingDelaySamples,
             state.crossfadePosition,
             state.tidePhase,
             state.stepAccumulator,
             state.driftPhase,
             state.wobblePhase,
             state.periodPhase,
             state.pendingPeriodPhase,
             state.smoothedRepeats,
             state.smoothedCharacter,
             state.smoothedDrift,
             state.smoothedSpread,
             state.smoothedMix,
             state.smoothedActive,
             state.smoothedAge,
             state.smoothedReverse,
             state.smoothedPatternGain,
             state.smoothedTilt,
             state.smoothedOutputGain,
             state.toneState[0],
             state.toneState[1],
             state.dcBlockerInput[0],
             state.dcBlockerInput[1],
             state.dcBlockerOutput[0],
             state.dcBlockerOutput[1],
             state.modeWeights[0],
             state.modeWeights[1],
             state.modeWeights[2],
             static_cast<double> (state.stepIndex),
             state.tempoInUse,
             state.delayTimeMs,
             state.smoothingCoefficient,
             state.toneCoefficient,
             state.prepared ? 1.0 : 0.0 };
}

// A stereo input frame and the pair the engine must work with in its place.
struct GuardCase
{
    float left;
    float right;
    float guardedLeft;
    float guardedRight;
};

// Non-finite samples become 0 and finite ones are clamped to -8..8, so 20 gives 8 while 0.25 and
// the limits themselves pass unchanged. Each channel is judged alone: in the first case the NaN on
// the left leaves the right at 8.
const GuardCase guardCases[] = { { notANumber, 20.0f, 0.0f, 8.0f },
                                 { 10.0f, -10.0f, 8.0f, -8.0f },
                                 { infinity, -infinity, 0.0f, 0.0f },
                                 { -20.0f, 0.25f, -8.0f, 0.25f },
                                 { 8.0f, -8.0f, 8.0f, -8.0f } };
} // namespace

//==============================================================================
TEST (EngineFrame, BeforePreparationPassesTheGuardedInputAndChangesNothing)
{
    DelayEngine engine;
    const auto before = runningState (engine);

    for (const auto& c : guardCases)
    {
        const auto out = process (engine, c.left, c.right);
        EXPECT_EQ (out[0], c.guardedLeft);
        EXPECT_EQ (out[1], c.guardedRight);
    }

    // The block loop likewise, all cases in one block.
    std::vector<float> left, right;

    for (const auto& c : guardCases)
    {
        left.push_back (c.left);
        right.push_back (c.right);
    }

    // The block is processed in place, so the vectors hold outputs from here on and are compared
    // with the table by index.
    engine.processBlock (left.data(), right.data(), static_cast<int> (left.size()));

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_EQ (left[i], guardCases[i].guardedLeft) << "block frame " << i;
        EXPECT_EQ (right[i], guardCases[i].guardedRight) << "block frame " << i;
    }

    // Exact equality after ten frames, five by each route, shows that no phase, smoother or write
    // position moved.
    EXPECT_EQ (runningState (engine), before);
    EXPECT_TRUE (stateOf (engine).delayBufferLeft.empty());
}

TEST (EngineFrame, GuardsInputInTheDryPathAndTheLines)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    // Set before preparation so that the smoothed mix starts at 0. A glide down to 0 would let wet
    // signal into the first frames and break the exact comparisons.
    s.mix = 0.0f;
    prepareWith (engine, s, 48000.0);

    for (const auto& c : guardCases)
    {
        // Read before processing, because the frame advances the write index and would leave it
        // pointing past the slot just written.
        const auto slot = state.writeIndex;
        const auto out = process (engine, c.left, c.right);

        EXPECT_EQ (out[0], c.guardedLeft);
        EXPECT_EQ (out[1], c.guardedRight);
        // The line stores the guarded sample through tanh, while the dry output stays linear: 0.25
        // leaves as 0.25 but is stored as about 0.2449, and 8 is stored just below 1.
        EXPECT_FLOAT_EQ (state.delayBufferLeft[slot], std::tanh (c.guardedLeft));
        EXPECT_FLOAT_EQ (state.delayBufferRight[slot], std::tanh (c.guardedRight));
    }
}

TEST (EngineFrame, MixZeroGivesTheGuardedInputTimesTheOutputGain)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.mix = 0.0f;
    s.repeats = 0.8f; // echoes run in the lines but must not be heard
    s.output = -6.0f;
    prepareWith (engine, s, 48000.0);
    const double gain = std::pow (10.0, -6.0 / 20.0);

    for (int n = 0; n < 12000; ++n)
    {
        const float in = testSignal (n, 0);
        // The right channel gets the negated input, so swapped or summed channels would fail.
        const auto out = process (engine, in, -in);
        // The product with the gain is formed in double and only then rounded.
        ASSERT_EQ (out[0], static_cast<float> (static_cast<double> (in) * gain)) << "frame " << n;
        ASSERT_EQ (out[1], static_cast<float> (static_cast<double> (-in) * gain)) << "frame " << n;
    }
}

TEST (EngineFrame, BypassedOutputEqualsInputOnceTheWetHasFadedOut)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.mix = 0.5f;
    s.repeats = 0.7f;
    prepareWith (engine, s, 48000.0);

    int frame = 0;

    // An eighth of a second of signal fills the lines, so there is something to fade when bypass
    // begins.
    for (; frame < 6000; ++frame)
        process (engine, testSignal (frame, 0), testSignal (frame, 1));

    s.bypass = true;
    apply (engine, s);
    // Stays -1 until the activity smoother first reaches exactly 0, then keeps that frame number.
    int landedAt = -1;

    for (const int end = frame + 48000; frame < end; ++frame)
    {
        const float inL = testSignal (frame, 0);
        const float inR = testSignal (frame, 1);
        const auto slot = state.writeIndex;
        const auto out = process (engine, inL, inR);

        // Bit-exact bypass needs a gain of exactly 1; any glide here would scale the dry signal.
        ASSERT_EQ (state.smoothedOutputGain, 1.0);

        if (state.smoothedActive == 0.0f)
        {
            if (landedAt < 0)
                landedAt = frame;

            ASSERT_EQ (out[0], inL) << "frame " << frame;
            ASSERT_EQ (out[1], inR) << "frame " << frame;
        }

        // The lines keep running while bypassed.
        ASSERT_NE (state.delayBufferLeft[slot], 0.0f);
    }

    // Needed before the next check, which -1 would also satisfy if the fade had never landed.
    ASSERT_GE (landedAt, 0);
    // Bypass began at frame 6000. A 25 ms glide that lands at 0.0001 takes about 9.21 * 1200 =
    // 11053 frames, just inside the limit.
    EXPECT_LT (landedAt - 6000, 12000); // within a quarter of a second
}

TEST (EngineFrame, BypassGlidesTheOutputGainToUnityWithoutSnapping)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.output = -6.0f;
    prepareWith (engine, s, 48000.0);
    const double start = std::pow (10.0, -0.3);
    const double k = state.smoothingCoefficient;

    s.bypass = true;
    apply (engine, s);
    processSilence (engine, 1200);
    // After n frames the distance to the target has shrunk by (1 - k)^n. Here it falls from about
    // 0.4988 to 0.1835, so the gain is near 0.8165.
    EXPECT_NEAR (state.smoothedOutputGain, 1.0 + (start - 1.0) * std::pow (1.0 - k, 1200.0), 1.0e-9);
    // Repeats the check without the engine's own coefficient, which pins the time constant itself
    // to 1200 frames.
    EXPECT_NEAR (state.smoothedOutputGain, 1.0 - 0.499 * std::exp (-1.0), 0.001);

    // Within 0.0001 of unity it keeps gliding instead of landing.
    processSilence (engine, 12000 - 1200);
    EXPECT_NEAR (state.smoothedOutputGain, 1.0 + (start - 1.0) * std::pow (1.0 - k, 12000.0), 1.0e-9);
    // Ten time constants leave a distance of about 0.0000226. A gain that landed at 0.0001, as the
    // mix does, would already be 1 and fail here.
    EXPECT_LT (state.smoothedOutputGain, 1.0 - 1.0e-5);

    processSilence (engine, 96000);
    EXPECT_NEAR (state.smoothedOutputGain, 1.0, 1.0e-12);
}

//==============================================================================
struct TrimCase
{
    float outputDb;
    // Written out as a literal, so the expectation does not repeat the engine's own calculation.
    double expectedGain;
};

class OutputTrim : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P (OutputTrim, GainSettlesOnTenToTheTrimOverTwenty)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto s = plainSettings();
    s.mix = 0.0f;
    prepareWith (engine, s, 48000.0);

    s.output = c.outputDb;
    apply (engine, s);
    // 96000 frames are 80 time constants, which leaves no measurable remainder of the glide.
    processSilence (engine, 96000);

    EXPECT_NEAR (stateOf (engine).smoothedOutputGain, c.expectedGain, 1.0e-9);
}

INSTANTIATE_TEST_SUITE_P (Trims, OutputTrim,
                          ::testing::Values (TrimCase { -6.0f, 0.50118723362727224 },
                                             TrimCase { 6.0f, 1.9952623149688795 },
                                             TrimCase { -24.0f, 0.063095734448019331 },
                                             TrimCase { -0.1f, 0.98855309465693886 }),
                          [] (const ::testing::TestParamInfo<TrimCase>& caseInfo)
                          { return "Trim" + testNameFrom (caseInfo.param.outputDb) + "dB"; });

// The parameterised suite runs under the name Trims/OutputTrim, so this plain test can share the
// base name without a clash.
TEST (OutputTrim, WithinAHundredThousandthOfADecibelIsExactlyUnity)
{
    // The values lie on both sides of 0 dB, up to just inside the limit. Unsnapped, 0.0000099 dB
    // would be a gain of about 1.00000114, several float steps above 1 and visible in the output.
    for (const float trim : { 0.000001f, -0.000001f, 0.0000099f, -0.0000099f })
    {
        DelayEngine engine;
        auto& state = stateOf (engine);
        auto s = plainSettings();
        s.mix = 0.0f;
        s.output = trim;
        prepareWith (engine, s, 48000.0);
        // Checked before any frame runs, so preparation itself must choose unity.
        EXPECT_EQ (state.smoothedOutputGain, 1.0) << trim;

        for (int n = 0; n < 2000; ++n)
        {
            const float in = testSignal (n, 0);
            const auto out = process (engine, in, in);
            ASSERT_EQ (state.smoothedOutputGain, 1.0) << trim;
            ASSERT_EQ (out[0], in) << trim;
        }
    }
}

//==============================================================================
class ControlGlide : public ::testing::TestWithParam<double>
{
};

TEST_P (ControlGlide, ReachesSixtyThreePercentInTwentyFiveMsThenLandsExactly)
{
    const double rate = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.mix = 0.0f;
    prepareWith (engine, s, rate);

    s.mix = 1.0f;
    apply (engine, s);

    // At 44.1 kHz this is 1102.5 frames, rounded to 1103; the half frame is well within the
    // tolerance below.
    const auto timeConstantFrames = static_cast<int> (std::lround (rate * 0.025));
    processSilence (engine, timeConstantFrames);
    EXPECT_NEAR (state.smoothedMix, 1.0 - std::exp (-1.0), 0.001);

    // It lands from within 0.0001 and never overshoots.
    const double k = 1.0 - std::exp (-1.0 / (rate * 0.025));
    // Solves (1 - k)^n = 0.0001 for a glide of length 1, giving 11053 frames at 48 kHz.
    const auto expectedLanding = std::ceil (std::log (1.0e-4) / std::log (1.0 - k));
    int frames = timeConstantFrames;
    float previous = state.smoothedMix;

    // The cap of 20 time constants ends the loop if the mix never lands, so the test fails below
    // instead of hanging.
    while (state.smoothedMix != 1.0f && frames < 20 * timeConstantFrames)
    {
        previous = state.smoothedMix;
        process (engine, 0.0f, 0.0f);
        ++frames;
        ASSERT_LE (state.smoothedMix, 1.0f);
    }

    EXPECT_EQ (state.smoothedMix, 1.0f);
    // The value one frame before landing must already be within the threshold, which rules out an
    // early jump.
    EXPECT_LT (1.0f - previous, 0.0001f);
    // Near 1 each step is about one float spacing, so rounding shifts the landing a little.
    EXPECT_NEAR (frames, expectedLanding, 0.01 * expectedLanding);
}

INSTANTIATE_TEST_SUITE_P (Rates, ControlGlide, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& caseInfo)
                          { return "Rate" + testNameFrom (caseInfo.param); });

TEST (ControlGlide, DownwardGlideLandsOnZero)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    prepareWith (engine, s, 48000.0);

    s.mix = 0.0f;
    apply (engine, s);
    processSilence (engine, 1200);
    EXPECT_NEAR (state.smoothedMix, std::exp (-1.0), 0.001);

    // 13200 frames in all, past the landing near 11053. A pure exponential would still be at about
    // 0.000017, so exact 0 proves the landing.
    processSilence (engine, 12000);
    EXPECT_EQ (state.smoothedMix, 0.0f);
}

//==============================================================================
TEST (EngineFrame, ModeSwitchCrossFadesWeightsAndKeepsTheClocks)
{
    auto s = plainSettings();
    s.sync = true;
    s.division = 5;
    s.rate = 0;
    s.character = 0.8f;
    s.spread = 0.7f;
    s.repeats = 0.5f;
    s.mix = 0.5f;
    s.drift = 0.3f;

    // Twins with equal settings and input. They must agree bit for bit until the mode changes, so
    // later differences come from the mode alone.
    DelayEngine staying, switching;
    prepareWith (staying, s, 48000.0);
    prepareWith (switching, s, 48000.0);
    apply (staying, s, 120.0);
    apply (switching, s, 120.0);

    int frame = 0;

    for (; frame < 10000; ++frame)
    {
        const auto a = process (staying, testSignal (frame, 0), testSignal (frame, 1));
        const auto b = process (switching, testSignal (frame, 0), testSignal (frame, 1));
        ASSERT_EQ (a, b);
    }

    auto glimmet = s;
    glimmet.mode = 2;
    apply (switching, glimmet, 120.0);

    const float k = stateOf (switching).smoothingCoefficient;
    bool outputsDiffer = false;

    for (int n = 1; n <= 3000; ++n, ++frame)
    {
        const auto a = process (staying, testSignal (frame, 0), testSignal (frame, 1));
        const auto b = process (switching, testSignal (frame, 0), testSignal (frame, 1));
        // Latches the first difference; without it, an engine that ignored the new mode's sound
        // could pass the clock checks.
        outputsDiffer = outputsDiffer || a != b;

        // The clocks must match exactly, so a switch may neither restart nor nudge them.
        ASSERT_EQ (stateOf (switching).tidePhase, stateOf (staying).tidePhase);
        ASSERT_EQ (stateOf (switching).stepAccumulator, stateOf (staying).stepAccumulator);
        ASSERT_EQ (stateOf (switching).stepIndex, stateOf (staying).stepIndex);
        ASSERT_EQ (stateOf (switching).driftPhase, stateOf (staying).driftPhase);
        ASSERT_EQ (stateOf (switching).wobblePhase, stateOf (staying).wobblePhase);
        ASSERT_EQ (stateOf (switching).periodPhase, stateOf (staying).periodPhase);
        ASSERT_EQ (stateOf (switching).writeIndex, stateOf (staying).writeIndex);

        if (n == 1)
        {
            // One frame moves each weight by k of its distance: from 1 to 1 - k and from 0 to k,
            // with k about 0.00083.
            EXPECT_FLOAT_EQ (stateOf (switching).modeWeights[0], 1.0f - k);
            EXPECT_FLOAT_EQ (stateOf (switching).modeWeights[2], k);
        }

        if (n == 1200)
        {
            EXPECT_NEAR (stateOf (switching).modeWeights[0], std::exp (-1.0), 0.001);
            EXPECT_NEAR (stateOf (switching).modeWeights[2], 1.0 - std::exp (-1.0), 0.001);
        }
    }

    EXPECT_TRUE (outputsDiffer);
    // A switch from mode 0 to 2 must not pass through mode 1.
    EXPECT_EQ (stateOf (switching).modeWeights[1], 0.0f);
    // After 3000 frames the fade is still under way, with about 0.082 left on the old mode, yet
    // the weights must sum to 1 to keep the level steady.
    EXPECT_NEAR (stateOf (switching).modeWeights[0] + stateOf (switching).modeWeights[2], 1.0f, 1.0e-5f);
}
