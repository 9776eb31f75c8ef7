/*
 * These tests pin down what the engine holds when it is built and what preparation changes.
 * Preparation limits the sample rate, sizes and clears both delay lines, derives the smoothing
 * coefficient and puts the running state on the targets of the current settings, so that nothing
 * glides in at the start. Several tests first disturb the engine and then prepare it again, since
 * a reset proves little on state that is already at rest. The prepareWith helper brings settings
 * and preparation together; calling prepare directly shows what preparation does with settings
 * applied earlier.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace engine_test;

namespace
{
// An empty line passes too, so the tests of storage check the length separately.
bool allZero (const std::vector<float>& line)
{
    return std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; });
}

/** Leaves every piece of running state away from its prepared value. */
void dirty (DelayEngine& engine)
{
    // Needs an engine that is already prepared, as both callers here make sure. The values differ
    // from those the callers prepare with afterwards, so anything left over shows up.
    auto s = plainSettings();
    s.mode = 1;
    s.repeats = 0.8f;
    s.character = 0.7f;
    s.drift = 0.6f;
    s.direction = 2;
    s.age = true;
    s.time = 60.0f;
    apply (engine, s, 120.0);

    // 4000 frames are about 83 ms at 48000 Hz, longer than the 60 ms delay of 2880 frames. The two
    // channels get separate signals, so both sides hold their own filter and line contents.
    for (int i = 0; i < 4000; ++i)
        process (engine, testSignal (i, 0), testSignal (i, 1));

    s.time = 90.0f; // leaves a cross-fade running
    apply (engine, s, 120.0);
    process (engine, 0.5f, -0.5f);
}
} // namespace

TEST (EngineConstruction, HoldsStartingValuesAndNoStorage)
{
    const DelayEngine engine;
    const auto& state = stateOf (engine);

    EXPECT_TRUE (state.delayBufferLeft.empty());
    EXPECT_TRUE (state.delayBufferRight.empty());
    // Size alone would not show an early reservation; a capacity of 0 means that no storage has
    // been taken before preparation.
    EXPECT_EQ (state.delayBufferLeft.capacity(), 0u);
    EXPECT_FALSE (state.prepared);
    EXPECT_EQ (state.writeIndex, 0u);
    EXPECT_EQ (state.sampleRate, 48000.0);
    // 375 ms at the starting rate of 48000 Hz, in agreement with the delay time checked below.
    EXPECT_EQ (state.delaySamples, 18000.0);
    EXPECT_EQ (state.pendingDelaySamples, 18000.0);
    // Position 1 is a finished cross-fade, matching the equal current and pending delays above.
    EXPECT_EQ (state.crossfadePosition, 1.0);
    EXPECT_EQ (state.smoothedRepeats, 0.52f);
    EXPECT_EQ (state.smoothedCharacter, 0.55f);
    EXPECT_EQ (state.smoothedDrift, 0.12f);
    EXPECT_EQ (state.smoothedSpread, 0.65f);
    EXPECT_EQ (state.smoothedMix, 0.3f);
    EXPECT_EQ (state.smoothedActive, 1.0f);
    EXPECT_EQ (state.smoothedAge, 0.0f);
    EXPECT_EQ (state.smoothedReverse, 0.0f);
    EXPECT_EQ (state.smoothedPatternGain, 1.0f);
    EXPECT_EQ (state.smoothedTilt, 0.0f);
    EXPECT_EQ (state.smoothedOutputGain, 1.0);
    EXPECT_EQ (state.modeWeights[0], 1.0f);
    EXPECT_EQ (state.modeWeights[1], 0.0f);
    EXPECT_EQ (state.modeWeights[2], 0.0f);
    EXPECT_EQ (state.tempoInUse, 90.0);
    EXPECT_EQ (state.delayTimeMs, 375.0);
    // Preparation derives this from the sample rate. With a coefficient of 0, a glide of the form
    // value + (target - value) * coefficient would not move.
    EXPECT_EQ (state.smoothingCoefficient, 0.0f);
    EXPECT_EQ (state.toneCoefficient, 0.3f);
    EXPECT_EQ (state.settings.tempo, 90.0f);
    EXPECT_TRUE (state.settings.sync);
}

//==============================================================================
struct RateCase
{
    double requested;
    double expectedRate;
    // Ten seconds of samples plus eight: 48000 Hz gives 480000 + 8 = 480008. The length follows
    // the limited rate, not the requested one.
    std::size_t expectedLength;
    double approximateCoefficient; // as tabled for the plug-in, five significant digits
};

class PreparationAtRate : public ::testing::TestWithParam<RateCase>
{
};

// Rates are held between 8000 and 192000 Hz, and everything derived must use the held value: a
// request for 4000 Hz gets the lines and the coefficient of 8000 Hz.
TEST_P (PreparationAtRate, ClampsRateSizesLinesAndDerivesSmoothing)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), c.requested);

    EXPECT_EQ (state.sampleRate, c.expectedRate);
    EXPECT_EQ (state.delayBufferLeft.size(), c.expectedLength);
    EXPECT_EQ (state.delayBufferRight.size(), c.expectedLength);
    EXPECT_TRUE (allZero (state.delayBufferLeft));
    EXPECT_TRUE (allZero (state.delayBufferRight));
    EXPECT_TRUE (state.prepared);

    // 25 ms time constant: 1 - e^(-1 / (rate * 0.025)), worked out in double, kept as float.
    const auto exact = static_cast<float> (1.0 - std::exp (-1.0 / (c.expectedRate * 0.025)));
    // Exact equality holds only if the engine also works in double and rounds to float once, at
    // the end; doing the exponential in float could differ in the last bits.
    EXPECT_EQ (state.smoothingCoefficient, exact);
    // A second check against a figure written down independently, so a mistake shared by the
    // engine and the formula above would still show. The margin is relative, one part in ten
    // thousand.
    EXPECT_NEAR (state.smoothingCoefficient, c.approximateCoefficient, c.approximateCoefficient * 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Rates, PreparationAtRate,
                          ::testing::Values (RateCase { 4000.0, 8000.0, 80008, 0.0049875 },
                                             RateCase { 8000.0, 8000.0, 80008, 0.0049875 },
                                             RateCase { 44100.0, 44100.0, 441008, 0.00090662 },
                                             RateCase { 48000.0, 48000.0, 480008, 0.00083299 },
                                             RateCase { 192000.0, 192000.0, 1920008, 0.00020831 },
                                             RateCase { 384000.0, 192000.0, 1920008, 0.00020831 }),
                          [] (const ::testing::TestParamInfo<RateCase>& caseInfo)
                          { return "Rate" + testNameFrom (caseInfo.param.requested); });

//==============================================================================
TEST (EnginePreparation, StartsSettledOnTheDelayTime)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.time = 375.0f;
    prepareWith (engine, s, 48000.0);

    // Current and pending delay agree and the fade is finished, so the first block starts at 18000
    // samples without sliding there from another length.
    EXPECT_EQ (state.delaySamples, 18000.0);
    EXPECT_EQ (state.pendingDelaySamples, 18000.0);
    EXPECT_EQ (state.crossfadePosition, 1.0);
}

TEST (EnginePreparation, LeavesSettingsAndBlockValuesAsTheyWere)
{
    // The next block's settings work the tone coefficient out for the new rate.
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.character = 1.0f;
    s.sync = true;
    s.division = 8;
    s.tempo = 150.0f;
    // Applied directly, without the helper, so that no settings follow the later prepare call. The
    // host tempo of 0 leaves the manual 150 BPM in use, and this division then lasts 400 ms, one
    // beat.
    engine.applySettings (s, 0.0);
    const float toneAtBuiltRate = state.toneCoefficient;

    engine.prepare (44100.0);

    // The coefficient still belongs to 48000 Hz, about 0.111 for 900 Hz, although the rate is now
    // 44100 Hz.
    EXPECT_EQ (state.toneCoefficient, toneAtBuiltRate);
    EXPECT_NEAR (state.toneCoefficient, 1.0 - std::exp (-twoPi * 900.0 / 48000.0), 1.0e-6);
    EXPECT_EQ (state.tempoInUse, 150.0);
    EXPECT_EQ (state.delayTimeMs, 400.0);
    EXPECT_EQ (state.settings.character, 1.0f);
    // Unlike the tone coefficient, the delay length does move to the new rate: 0.4 s * 44100 =
    // 17640 samples, where 48000 Hz would give 19200.
    EXPECT_DOUBLE_EQ (state.delaySamples, 17640.0);
}

TEST (EnginePreparation, SmallerRateAfterLargerReusesStorage)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), 192000.0);
    const float* leftData = state.delayBufferLeft.data();
    const float* rightData = state.delayBufferRight.data();
    const auto leftCapacity = state.delayBufferLeft.capacity();

    // Freshly prepared lines are already zero, so they are filled first; otherwise the check at
    // the end would pass without any clearing.
    std::fill (state.delayBufferLeft.begin(), state.delayBufferLeft.end(), 0.25f);
    std::fill (state.delayBufferRight.begin(), state.delayBufferRight.end(), -0.25f);

    engine.prepare (44100.0);

    // The same addresses and the same capacity mean that the lines shrank in place: 441008 samples
    // fit easily in storage taken for 1920008.
    EXPECT_EQ (state.delayBufferLeft.data(), leftData);
    EXPECT_EQ (state.delayBufferRight.data(), rightData);
    EXPECT_EQ (state.delayBufferLeft.capacity(), leftCapacity);
    EXPECT_EQ (state.delayBufferLeft.size(), 441008u);
    EXPECT_EQ (state.delayBufferRight.size(), 441008u);
    EXPECT_TRUE (allZero (state.delayBufferLeft));
    EXPECT_TRUE (allZero (state.delayBufferRight));
}

//==============================================================================
struct GainCase
{
    bool bypass;
    float outputDb;
    float expectedActive;
    double expectedGain;
    // True where the gain must be exactly 1; the other gains come from a power of ten and may
    // differ in their last bits.
    bool gainExact;
};

class PreparationGain : public ::testing::TestWithParam<GainCase>
{
};

// Bypass sets the active amount to 0 and the gain to 1 whatever the trim. Otherwise the gain is
// 10^(dB / 20), so -6 dB gives about 0.501.
TEST_P (PreparationGain, SetsActiveAndOutputGainOntoTheirTargets)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.bypass = c.bypass;
    s.output = c.outputDb;
    prepareWith (engine, s, 48000.0);

    EXPECT_EQ (state.smoothedActive, c.expectedActive);

    if (c.gainExact)
        EXPECT_EQ (state.smoothedOutputGain, c.expectedGain);
    else
        EXPECT_NEAR (state.smoothedOutputGain, c.expectedGain, 1.0e-12);
}

// The trims of a millionth of a decibel would give about 1 +/- 1.15e-7 by the formula. Expecting
// exactly 1 shows that a trim this close to zero is taken as none.
INSTANTIATE_TEST_SUITE_P (
    BypassAndTrim, PreparationGain,
    ::testing::Values (GainCase { true, -6.0f, 0.0f, 1.0, true }, GainCase { true, 0.0f, 0.0f, 1.0, true },
                       GainCase { false, -6.0f, 1.0f, 0.50118723362727224, false },
                       GainCase { false, 6.0f, 1.0f, 1.9952623149688795, false },
                       GainCase { false, 0.000001f, 1.0f, 1.0, true }, GainCase { false, -0.000001f, 1.0f, 1.0, true },
                       GainCase { false, 0.0f, 1.0f, 1.0, true }),
    [] (const ::testing::TestParamInfo<GainCase>& caseInfo) {
        // The prefix keeps names unique, because the same trim appears both bypassed and active.
        return (caseInfo.param.bypass ? "BypassedTrim" : "ActiveTrim") + testNameFrom (caseInfo.param.outputDb) + "dB";
    });

//==============================================================================
class PreparationMode : public ::testing::TestWithParam<int>
{
};

namespace
{
// The order follows the mode numbers, which index this array when the tests are named.
const std::array<const char*, 3> modeNames { "Wispmark", "Swellrow", "Glimmet" };
} // namespace

TEST_P (PreparationMode, WeightsSelectOnlyTheChosenMode)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), 48000.0);
    dirty (engine); // leaves the weights mid-glide
    // If the weights had already settled, the checks below could pass without a reset, so the test
    // stops unless the glide is really under way.
    ASSERT_GT (state.modeWeights[1], 0.0f);
    ASSERT_LT (state.modeWeights[1], 1.0f);

    auto s = plainSettings();
    s.mode = GetParam();
    prepareWith (engine, s, 48000.0);

    // Exact values: a weight merely close to 0 or 1 would mean that the old glide was still
    // running.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (state.modeWeights[i], i == GetParam() ? 1.0f : 0.0f) << "weight " << i;
}

INSTANTIATE_TEST_SUITE_P (Modes, PreparationMode, ::testing::Values (0, 1, 2),
                          [] (const ::testing::TestParamInfo<int>& caseInfo)
                          { return testNameFrom (modeNames.at (static_cast<std::size_t> (caseInfo.param))); });

//==============================================================================
TEST (EnginePreparation, SecondPreparationResetsRunningState)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), 48000.0);
    dirty (engine);

    // Chosen to differ from the values in dirty, apart from age, so a smoothed value that kept its
    // old target would be noticed. 250 ms at 48000 Hz gives the 12000 samples expected below.
    auto s = plainSettings();
    s.mix = 0.4f;
    s.repeats = 0.3f;
    s.character = 0.2f;
    s.drift = 0.1f;
    s.spread = 0.9f;
    s.age = true;
    s.direction = 1;
    s.time = 250.0f;
    prepareWith (engine, s, 48000.0);

    EXPECT_EQ (state.writeIndex, 0u);
    EXPECT_EQ (state.crossfadePosition, 1.0);
    EXPECT_EQ (state.delaySamples, 12000.0);
    EXPECT_EQ (state.pendingDelaySamples, 12000.0);
    EXPECT_EQ (state.tidePhase, 0.0);
    EXPECT_EQ (state.stepAccumulator, 0.0);
    EXPECT_EQ (state.driftPhase, 0.0);
    EXPECT_EQ (state.wobblePhase, 0.0);
    EXPECT_EQ (state.periodPhase, 0.0);
    EXPECT_EQ (state.pendingPeriodPhase, 0.0);
    EXPECT_EQ (state.stepIndex, 0);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (state.toneState[ch], 0.0f);
        EXPECT_EQ (state.dcBlockerInput[ch], 0.0f);
        EXPECT_EQ (state.dcBlockerOutput[ch], 0.0f);
    }

    EXPECT_EQ (state.smoothedMix, 0.4f);
    EXPECT_EQ (state.smoothedRepeats, 0.3f);
    EXPECT_EQ (state.smoothedCharacter, 0.2f);
    EXPECT_EQ (state.smoothedDrift, 0.1f);
    EXPECT_EQ (state.smoothedSpread, 0.9f);
    EXPECT_EQ (state.smoothedAge, 1.0f);
    EXPECT_EQ (state.smoothedReverse, 1.0f);
    // The gate and the tilt start neutral because step and tide are back at 0: the four patterns
    // all open fully on their first step, and the tilt sine is 0 there.
    EXPECT_EQ (state.smoothedPatternGain, 1.0f);
    EXPECT_EQ (state.smoothedTilt, 0.0f);
    EXPECT_TRUE (allZero (state.delayBufferLeft));
    EXPECT_TRUE (allZero (state.delayBufferRight));
}

TEST (EnginePreparation, AlternatingStartsForwardAfterPreparation)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.direction = 2;
    prepareWith (engine, s, 48000.0);

    // Alternating reverses on odd steps, and preparation returns to step 0, so the start is
    // forward with no glide.
    EXPECT_EQ (stateOf (engine).smoothedReverse, 0.0f);
}

TEST (EnginePreparation, SecondPreparationSilencesEchoes)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.repeats = 0.9f;
    prepareWith (engine, s, 48000.0);
    // The first echo is expected this many frames after the impulse, 100 ms at 48000 Hz, so the
    // last of the silent frames below carries it.
    const int delayFrames = 4800;

    process (engine, 0.8f, 0.8f);
    const auto beforeSecondPreparation = processSilence (engine, delayFrames);
    // Without a sounding echo here, the silence afterwards would prove nothing.
    ASSERT_NE (beforeSecondPreparation.back(), 0.0f); // the first echo is sounding

    engine.prepare (48000.0);
    // At repeats of 0.9 several echoes would still be audible over four delay periods, so anything
    // left in the lines would be heard. The comparison with zero is exact, which also rules out a
    // faint filter tail.
    const auto after = processSilence (engine, 4 * delayFrames);

    EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float x) { return x == 0.0f; }));
}
