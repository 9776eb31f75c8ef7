/*
 * These tests drive the engine's clocks and the mode-shaping functions fed by them one call at a
 * time, through the probe and state helpers, instead of listening to the output. The clock tests
 * prepare an engine, step the tide or step counter frame by frame and note where it wraps or
 * changes. Most of the shaping tests skip preparation: they write the smoothed values, weights and
 * phases straight into the state and then ask for a gate, reverse, gain, tilt or placement result.
 * Because those inputs are set by hand, each expected number can be worked out on paper, without
 * the smoothing in between. One reverse test runs whole frames, to tie the step clock to the glide
 * that follows it.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace engine_test;

//==============================================================================
struct TideCase
{
    double hostBpm;
    int rate;
    double sampleRate;
    // Beats in the cycle times 60 / BPM. The rows imply one beat for rate 0, four for rate 2,
    // eight for rate 3 and sixteen for rate 4, so rate 4 at 30 BPM lasts 16 * 2 = 32 s.
    double cycleSeconds;
};

class TideClock : public ::testing::TestWithParam<TideCase>
{
};

// Advances the tide alone and records the frames on which its phase falls back. For 90 BPM at
// 44100 Hz a cycle is 2/3 s, so the wraps belong near frames 29400 and 58800.
TEST_P (TideClock, OneCyclePerTideCycleOfTheTempoInUse)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.rate = c.rate;
    prepareWith (engine, s, c.sampleRate);
    // The host tempo comes in after preparation, so the clock has to follow the tempo of the
    // latest settings. A host tempo of 0 leaves the manual tempo in charge, as the last row
    // expects.
    apply (engine, s, c.hostBpm);

    const auto cycleFrames = c.cycleSeconds * c.sampleRate;
    std::vector<long> wraps;
    double previous = state.tidePhase;

    // Two frames beyond two cycles leave room for a second wrap that lands a frame late, yet are
    // far too few for a third.
    for (long frame = 1; frame <= static_cast<long> (2.0 * cycleFrames) + 2; ++frame)
    {
        probe (engine).advanceTide();

        // Within a cycle the phase climbs, so a value below the previous one can only be the wrap.
        if (state.tidePhase < previous)
            wraps.push_back (frame);

        previous = state.tidePhase;
    }

    // This has to stop the test when it fails, since both entries are read below.
    ASSERT_EQ (wraps.size(), 2u);
    // Adding a rounded increment many thousands of times can push the wrap onto a neighbouring
    // frame, hence the tolerance of one.
    EXPECT_NEAR (static_cast<double> (wraps[0]), cycleFrames, 1.0);
    EXPECT_NEAR (static_cast<double> (wraps[1]), 2.0 * cycleFrames, 1.0);
}

// The rows vary tempo, cycle length and sample rate together. The longest, 32 s at 8000 Hz, makes
// 256000 frames per cycle, which gives rounding in the phase the most time to build up.
INSTANTIATE_TEST_SUITE_P (Cycles, TideClock,
                          ::testing::Values (TideCase { 120.0, 2, 48000.0, 2.0 }, // one bar at 120
                                             TideCase { 30.0, 4, 8000.0, 32.0 }, // four bars at 30
                                             TideCase { 90.0, 0, 44100.0, 60.0 / 90.0 },
                                             TideCase { 0.0, 3, 48000.0, 8.0 * 60.0 / 120.0 }), // manual 120
                          [] (const ::testing::TestParamInfo<TideCase>& caseInfo)
                          {
                              // Googletest wants parameter names that are unique and made of
                              // letters, digits and underscores, so the numbers pass through
                              // testNameFrom before they are joined.
                              return "Host" + testNameFrom (caseInfo.param.hostBpm) + "Rate"
                                  + std::to_string (caseInfo.param.rate) + "At"
                                  + testNameFrom (caseInfo.param.sampleRate);
                          });

//==============================================================================
TEST (StepClock, AdvancesOncePerDelayPeriodAndCyclesThroughEight)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    // 375 ms at 48000 Hz is 18000 frames, the period each step should last.
    s.time = 375.0f;
    prepareWith (engine, s, 48000.0);

    std::vector<long> changes;
    int previous = state.stepIndex;

    // Eight periods are 144000 frames. The ten extra catch a late eighth change without coming
    // near a ninth.
    for (long frame = 1; frame <= 8 * 18000 + 10; ++frame)
    {
        probe (engine).advanceStep();

        if (state.stepIndex != previous)
        {
            // Checked at the moment of change, so a skipped step fails here even if the total
            // still came to eight. After step 7 the count returns to 0.
            EXPECT_EQ (state.stepIndex, (previous + 1) % 8);
            changes.push_back (frame);
        }

        previous = state.stepIndex;
    }

    ASSERT_EQ (changes.size(), 8u);

    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_NEAR (static_cast<double> (changes[i]), 18000.0 * static_cast<double> (i + 1), 1.0) << "step " << i + 1;

    EXPECT_EQ (state.stepIndex, 0); // eight steps in three seconds
}

//==============================================================================
struct PatternRow
{
    int pattern;
    // One level per step, first step first: 0 is closed, 1 is fully open and 0.72 lies in between.
    std::array<float, 8> levels; // at character 1
};

class GatePattern : public ::testing::TestWithParam<PatternRow>
{
};

namespace
{
// Indexed by pattern number when the tests are named, so the order must match the numbers in the
// rows below.
const std::array<const char*, 4> patternNames { "Scattered", "Skipping", "Three lights", "Procession" };
} // namespace

// The character blends between no gating and the full pattern: target = character * level + (1 -
// character). A 0.72 step at character 0.5 therefore gives 0.36 + 0.5 = 0.86, and a closed step
// gives 0.5.
TEST_P (GatePattern, LevelsByStepAtFullCharacterAndNeutralAtNone)
{
    const auto& row = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    state.settings.pattern = row.pattern;

    for (int step = 0; step < 8; ++step)
    {
        state.stepIndex = step;
        state.smoothedCharacter = 1.0f;
        EXPECT_FLOAT_EQ (probe (engine).gateTarget(), row.levels[static_cast<std::size_t> (step)]) << "step " << step;

        // The comparison is exact because character 0 must leave the signal untouched, even on a
        // closed step.
        state.smoothedCharacter = 0.0f;
        EXPECT_EQ (probe (engine).gateTarget(), 1.0f) << "step " << step;

        state.smoothedCharacter = 0.5f;
        EXPECT_FLOAT_EQ (probe (engine).gateTarget(), 0.5f * row.levels[static_cast<std::size_t> (step)] + 0.5f)
            << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P (Patterns, GatePattern,
                          ::testing::Values (PatternRow { 0, { 1, 0, 0.72f, 1, 0, 0.72f, 0, 0.72f } }, // Scattered
                                             PatternRow { 1, { 1, 0.72f, 0, 1, 0.72f, 0, 1, 0 } }, // Skipping
                                             PatternRow { 2, { 1, 0, 0, 1, 0, 0, 1, 0 } }, // Three lights
                                             PatternRow { 3,
                                                          { 1, 0, 0.72f, 0, 0.72f, 0.72f, 0, 0.72f } }), // Procession
                          [] (const ::testing::TestParamInfo<PatternRow>& caseInfo) {
                              // One label contains a space, which googletest does not accept in a
                              // test name, so the labels go through testNameFrom as well.
                              return testNameFrom (patternNames.at (static_cast<std::size_t> (caseInfo.param.pattern)));
                          });

//==============================================================================
TEST (ReverseTarget, FollowsDirectionAndStepParity)
{
    DelayEngine engine;
    auto& state = stateOf (engine);

    for (int step = 0; step < 8; ++step)
    {
        // Directions 0 and 1 must ignore the step; direction 2 runs forward on even steps and
        // reversed on odd ones. Going through all eight steps shows both halves of that rule.
        state.stepIndex = step;
        state.settings.direction = 0;
        EXPECT_EQ (probe (engine).reverseTarget(), 0.0f);
        state.settings.direction = 1;
        EXPECT_EQ (probe (engine).reverseTarget(), 1.0f);
        state.settings.direction = 2;
        EXPECT_EQ (probe (engine).reverseTarget(), step % 2 == 1 ? 1.0f : 0.0f) << "step " << step;
    }
}

// Follows the alternating direction through whole frames: the reverse amount stays at exactly 0
// during step 0, then glides towards 1 once step 1 begins.
TEST (ReverseTarget, AlternatingTurnsReverseOneDelayPeriodAfterPreparation)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.time = 375.0f;
    s.direction = 2;
    prepareWith (engine, s, 48000.0);

    // One period is 18000 frames; allow the step a frame either way.
    for (int frame = 0; frame < 17998; ++frame)
    {
        process (engine, 0.0f, 0.0f);
        ASSERT_EQ (state.smoothedReverse, 0.0f) << "frame " << frame;
    }

    // These four frames straddle frame 18000, so the step has changed by the end of the loop
    // whichever side rounding puts it on.
    for (int frame = 17998; frame < 18002; ++frame)
        process (engine, 0.0f, 0.0f);

    EXPECT_EQ (state.stepIndex, 1);
    EXPECT_GT (state.smoothedReverse, 0.0f);

    // 1200 frames are 25 ms at 48000 Hz, one time constant of the smoothing, after which a glide
    // from 0 to 1 has covered 1 - 1/e, about 0.632. The few frames already glided add less than
    // 0.001, well inside the tolerance.
    for (int frame = 0; frame < 1200; ++frame)
        process (engine, 0.0f, 0.0f);

    EXPECT_NEAR (state.smoothedReverse, 1.0 - std::exp (-1.0), 0.01);
}

//==============================================================================
struct SwellCase
{
    double tidePhase;
    float character;
    double expectedSwell;
};

class SwellrowGain : public ::testing::TestWithParam<SwellCase>
{
};

// The expected gain is 1 - 0.88 * character * (0.5 + 0.5 * cos (2 pi * tide)). At full character
// that is 0.12 at phase 0, 0.56 at a quarter and 1 at half; at character 0.5 the floor rises to 1
// - 0.44 = 0.56.
TEST_P (SwellrowGain, SwellsBetweenFloorAndFullLevel)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    // A new engine starts with its whole weight on mode 0, so that weight has to be cleared before
    // mode 1 can stand alone.
    state.modeWeights[0] = 0.0f;
    state.modeWeights[1] = 1.0f;
    state.smoothedCharacter = c.character;
    state.smoothedPatternGain = 0.2f; // belongs to Glimmet; must not count here
    state.tidePhase = c.tidePhase;

    EXPECT_NEAR (probe (engine).wetGain(), c.expectedSwell, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (TidePhases, SwellrowGain,
                          ::testing::Values (SwellCase { 0.0, 1.0f, 0.12 }, SwellCase { 0.25, 1.0f, 0.56 },
                                             SwellCase { 0.5, 1.0f, 1.0 }, SwellCase { 0.75, 1.0f, 0.56 },
                                             SwellCase { 0.0, 0.5f, 0.56 }, SwellCase { 0.0, 0.0f, 1.0 },
                                             SwellCase { 0.3, 0.0f, 1.0 }),
                          [] (const ::testing::TestParamInfo<SwellCase>& caseInfo) {
                              return "Tide" + testNameFrom (caseInfo.param.tidePhase) + "Character"
                                  + testNameFrom (caseInfo.param.character);
                          });

TEST (WetGain, GlimmetFollowsThePatternGainAndWispmarkStaysAtOne)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    state.smoothedCharacter = 1.0f;
    state.smoothedPatternGain = 0.3f;
    state.tidePhase = 0.0; // the swell's floor

    state.modeWeights[0] = 1.0f;
    state.modeWeights[1] = state.modeWeights[2] = 0.0f;
    // With all the weight on mode 0, neither the tide at its floor nor the pattern gain of 0.3 may
    // lower the level.
    EXPECT_EQ (probe (engine).wetGain(), 1.0f);

    state.modeWeights[0] = 0.0f;
    state.modeWeights[2] = 1.0f;
    EXPECT_FLOAT_EQ (probe (engine).wetGain(), 0.3f);

    // Halfway through a fade from Swellrow to Glimmet both count by their weights.
    state.modeWeights[1] = state.modeWeights[2] = 0.5f;
    // Each mode takes away its own dip times its weight: 1 - 0.44 - 0.35 = 0.21, which is also the
    // mean of the two separate gains, 0.12 and 0.3.
    EXPECT_FLOAT_EQ (probe (engine).wetGain(), 1.0f - 0.88f * 0.5f - 0.7f * 0.5f);
}

//==============================================================================
struct TiltCase
{
    int step;
    double tidePhase;
    float spread;
    float glimmet;
    float character;
};

class TiltTarget : public ::testing::TestWithParam<TiltCase>
{
};

// Each step adds an eighth of a turn and the tide adds its phase as a fraction of a turn. Step 6
// at tide 0 is three quarters of a turn, where the sine is -1, and character 0.5 halves that to
// -0.5.
TEST_P (TiltTarget, SineOfStepAndTideScaledBySpreadModeAndCharacter)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    state.stepIndex = c.step;
    state.tidePhase = c.tidePhase;
    state.smoothedSpread = c.spread;
    state.modeWeights[2] = c.glimmet;
    state.smoothedCharacter = c.character;

    const double expected = std::sin (twoPi * (c.step / 8.0 + c.tidePhase)) * c.spread * c.glimmet * c.character;
    EXPECT_NEAR (probe (engine).tiltTarget(), expected, 1.0e-6);
}

// The last three rows set one factor to 0 at a time while the sine is at its peak, so each factor
// is shown to cancel the tilt by itself.
INSTANTIATE_TEST_SUITE_P (Cases, TiltTarget,
                          ::testing::Values (TiltCase { 2, 0.0, 1.0f, 1.0f, 1.0f }, // +1
                                             TiltCase { 6, 0.0, 1.0f, 1.0f, 0.5f }, // -0.5
                                             TiltCase { 0, 0.25, 0.5f, 1.0f, 1.0f }, // tide alone
                                             TiltCase { 3, 0.1, 0.7f, 0.4f, 0.9f },
                                             TiltCase { 2, 0.0, 0.0f, 1.0f, 1.0f }, // no spread, no tilt
                                             TiltCase { 2, 0.0, 1.0f, 0.0f, 1.0f }, // not Glimmet
                                             TiltCase { 2, 0.0, 1.0f, 1.0f, 0.0f }), // character 0
                          [] (const ::testing::TestParamInfo<TiltCase>& caseInfo)
                          {
                              const auto& c = caseInfo.param;
                              return "Step" + std::to_string (c.step) + "Tide" + testNameFrom (c.tidePhase) + "Spread"
                                  + testNameFrom (c.spread) + "Glimmet" + testNameFrom (c.glimmet) + "Character"
                                  + testNameFrom (c.character);
                          });

//==============================================================================
struct PlacementCase
{
    float tilt;
    float spread;
    float leftTap;
    float rightTap;
    float gain;
    float expectedLeft;
    float expectedRight;
};

class WetPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

// Gain and tilt come first, then the width. A positive tilt scales the left side by 1 - 0.65 *
// tilt, a negative one the right: tap 0.8, gain 0.5 and tilt 0.5 give 0.4 * 0.675 = 0.27 on the
// left and 0.4 on the right. The spread then scales each side's distance from their mean.
TEST_P (WetPlacement, TiltsThenSetsWidth)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    state.smoothedTilt = c.tilt;
    state.smoothedSpread = c.spread;

    const auto wet = probe (engine).placeWet (c.leftTap, c.rightTap, c.gain);
    EXPECT_FLOAT_EQ (wet[0], c.expectedLeft);
    EXPECT_FLOAT_EQ (wet[1], c.expectedRight);
}

// The row with tilt 1 and spread 0 fixes the order: tilting first gives 0.35 and 1, which the
// width folds to 0.675 on both sides. The other way round the sides would stay unequal.
INSTANTIATE_TEST_SUITE_P (Cases, WetPlacement,
                          ::testing::Values (PlacementCase { 0.0f, 1.0f, 0.5f, -0.25f, 1.0f, 0.5f, -0.25f },
                                             PlacementCase { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.35f, 1.0f },
                                             PlacementCase { -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.35f },
                                             PlacementCase { 0.5f, 1.0f, 0.8f, 0.8f, 0.5f, 0.27f, 0.4f },
                                             PlacementCase { 0.0f, 0.0f, 0.6f, 0.2f, 1.0f, 0.4f, 0.4f }, // mono
                                             PlacementCase { 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.675f, 0.675f },
                                             PlacementCase { 0.0f, 0.5f, 0.6f, 0.2f, 0.5f, 0.25f, 0.15f }),
                          [] (const ::testing::TestParamInfo<PlacementCase>& caseInfo)
                          {
                              const auto& c = caseInfo.param;
                              return "Tilt" + testNameFrom (c.tilt) + "Spread" + testNameFrom (c.spread) + "Left"
                                  + testNameFrom (c.leftTap) + "Right" + testNameFrom (c.rightTap) + "Gain"
                                  + testNameFrom (c.gain);
                          });

TEST (ModeShapingNeutral, CharacterZeroLeavesWetAtUnityWithNoTilt)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    state.smoothedCharacter = 0.0f;
    // Full spread means that character alone has to hold the tilt at zero.
    state.smoothedSpread = 1.0f;

    for (const int mode : { 1, 2 })
    {
        for (int i = 0; i < 3; ++i)
            state.modeWeights[i] = i == mode ? 1.0f : 0.0f;

        for (int step = 0; step < 8; ++step)
        {
            state.stepIndex = step;
            state.settings.pattern = step % 4;
            // The 0.01 offset keeps the tilt sine away from its zeros: its angle is step / 4 +
            // 0.01 turns, so a missing character factor would show in mode 2.
            state.tidePhase = step / 8.0 + 0.01;
            // Puts the gate target straight in as the smoothed gain, as if the glide had already
            // settled. Taking the pattern from step % 4 brings each of the four in twice.
            state.smoothedPatternGain = probe (engine).gateTarget();

            EXPECT_EQ (probe (engine).wetGain(), 1.0f) << "mode " << mode << " step " << step;
            EXPECT_EQ (probe (engine).tiltTarget(), 0.0f) << "mode " << mode << " step " << step;
        }
    }
}
