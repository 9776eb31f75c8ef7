/*
 * Checks the engine's per-repeat colouring and its write back into the delay ring against formulas
 * worked out in double. The fixture prepares an engine, then the tests put smoothed values
 * straight into its state, so colourRepeat and writeFeedback can be called one frame at a time.
 * The colour stage carries filter state between calls: tests that need independent results clear
 * it first, while the decay test relies on it building up.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine_test;

/** A prepared engine whose colour-stage inputs the tests set by hand. */
class RepeatColour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareWith (engine, plainSettings(), 48000.0);
        // Written after preparing, because applying settings derives this coefficient from
        // character and sample rate and would replace the fixed quarter.
        state.toneCoefficient = 0.25f;
    }

    // The first two weights add up to 1, so wispmark 0 puts the full weight on the second mode.
    // Filter state is left alone.
    void setStage (float wispmark, float character, float age)
    {
        state.modeWeights[0] = wispmark;
        state.modeWeights[1] = 1.0f - wispmark;
        state.modeWeights[2] = 0.0f;
        state.smoothedCharacter = character;
        state.smoothedAge = age;
    }

    void clearState()
    {
        for (int ch = 0; ch < 2; ++ch)
            state.toneState[ch] = state.dcBlockerInput[ch] = state.dcBlockerOutput[ch] = 0.0f;
    }

    DelayEngine engine;
    // Must stay below engine: members are initialised in declaration order, and this reference is
    // taken from the finished engine.
    EngineState& state = stateOf (engine);
};

//==============================================================================
struct StageEnd
{
    const char* situation;
    float wispmark;
    float character;
    float age;
    // Share of the low-passed signal in the mix; the rest is the unfiltered input.
    double blend;
    // Multiplies before tanh and divides after, so quiet signals keep their level while loud ones
    // bend sooner.
    double drive;
    double quantisedShare;
};

class RepeatColourEnds : public RepeatColour, public ::testing::WithParamInterface<StageEnd>
{
};

TEST_P (RepeatColourEnds, BlendDriveAndQuantisedShareAtTheEndsOfTheControls)
{
    const auto& c = GetParam();
    setStage (c.wispmark, c.character, c.age);

    for (const double x : { 0.8, -0.3, 0.05 })
    {
        clearState();

        // First pass from cleared state: the low-pass has moved a quarter of the way to x
        // and the DC blocker passes its first input unchanged.
        const double lowPassed = 0.25 * x;
        // For x 0.8 with Wispmark, character 1 and age off: 0.2 * 0.7 + 0.3 * 0.8 = 0.38, times
        // 1.5 is 0.57, tanh gives 0.5154, and dividing by 1.5 leaves 0.3436.
        const double shaped = std::tanh ((lowPassed * c.blend + (1.0 - c.blend) * x) * c.drive) / c.drive;
        const double quantised = std::round (shaped * 2048.0) / 2048.0;
        const double expected = (quantised - shaped) * c.quantisedShare + shaped;

        EXPECT_NEAR (probe (engine).colourRepeat (static_cast<float> (x), 0), expected, 2.0e-6)
            << c.situation << ", x " << x;
        EXPECT_FLOAT_EQ (state.toneState[0], static_cast<float> (lowPassed)) << "the low-pass runs in every mode";
    }
}

// Age adds 0.3 to the blend and 1.2 to the drive, Wispmark at character 1 adds 0.7 and 0.5, and
// together they reach 1.0 and 2.7.
INSTANTIATE_TEST_SUITE_P (
    Table, RepeatColourEnds,
    ::testing::Values (StageEnd { "not Wispmark, age off", 0.0f, 1.0f, 0.0f, 0.0, 1.0, 0.0 },
                       StageEnd { "Wispmark, character 1, age off", 1.0f, 1.0f, 0.0f, 0.7, 1.5, 0.0 },
                       StageEnd { "not Wispmark, age on", 0.0f, 1.0f, 1.0f, 0.3, 2.2, 0.45 },
                       StageEnd { "Wispmark, character 1, age on", 1.0f, 1.0f, 1.0f, 1.0, 2.7, 0.45 },
                       StageEnd { "Wispmark, character 0, age off", 1.0f, 0.0f, 0.0f, 0.0, 1.0, 0.0 }),
    [] (const ::testing::TestParamInfo<StageEnd>& caseInfo) { return testNameFrom (caseInfo.param.situation); });

//==============================================================================
TEST_F (RepeatColour, ChannelsKeepTheirOwnState)
{
    setStage (1.0f, 1.0f, 0.0f);
    probe (engine).colourRepeat (0.6f, 0);

    EXPECT_NE (state.toneState[0], 0.0f);
    EXPECT_NE (state.dcBlockerInput[0], 0.0f);
    EXPECT_EQ (state.toneState[1], 0.0f);
    EXPECT_EQ (state.dcBlockerInput[1], 0.0f);
    EXPECT_EQ (state.dcBlockerOutput[1], 0.0f);
}

TEST_F (RepeatColour, DcBlockerLetsAConstantDecayByPoint995PerFrame)
{
    setStage (0.0f, 0.55f, 0.0f); // a plain soft clipper
    const double first = std::tanh (0.3);

    // State is kept between frames here. A constant input has no frame-to-frame difference after
    // frame 0, so each output is 0.995 times the last: 0.2913 at first, about 0.065 at frame 299.
    for (int n = 0; n < 300; ++n)
        ASSERT_NEAR (probe (engine).colourRepeat (0.3f, 1), first * std::pow (0.995, n), 1.0e-6) << "frame " << n;
}

TEST_F (RepeatColour, AgeQuantisationMovesTheStageByAtMostPoint45OfHalfAStep)
{
    setStage (0.0f, 0.0f, 1.0f);
    // Rounding to steps of 1/2048 is off by at most 1/4096, and only 0.45 of that error is mixed
    // in, about 0.00011.
    const double bound = 0.45 / 4096.0;
    double largest = 0.0;

    for (int i = -2000; i <= 2000; ++i)
    {
        clearState();
        const double x = i / 2000.0;
        const double unquantised = std::tanh ((0.25 * x * 0.3 + 0.7 * x) * 2.2) / 2.2;
        const double difference = std::abs (probe (engine).colourRepeat (static_cast<float> (x), 0) - unquantised);

        ASSERT_LE (difference, bound + 1.0e-6) << x;
        largest = std::max (largest, difference);
    }

    EXPECT_GT (largest, 0.8 * bound); // the quantisation is really there
}

//==============================================================================
TEST (RepeatColourFrame, RepeatsZeroStoresTheSoftClippedInput)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), 48000.0);

    process (engine, 0.5f, -0.5f);

    EXPECT_NEAR (state.delayBufferLeft[0], 0.4621, 0.00005);
    EXPECT_NEAR (state.delayBufferRight[0], -0.4621, 0.00005);
    EXPECT_EQ (state.writeIndex, 1u);
}

struct SpreadCase
{
    float spread;
    // Falls by 0.72 per unit of spread: 1 - 0.72 * 0.5 = 0.64.
    double stayShare; // of each side's own repeat
};

class FeedbackWrite : public RepeatColour, public ::testing::WithParamInterface<SpreadCase>
{
};

TEST_P (FeedbackWrite, CrossFeedsScalesAddsInputAndSoftClips)
{
    const auto& c = GetParam();
    state.smoothedSpread = c.spread;
    state.smoothedRepeats = 0.9f;
    state.writeIndex = 77;

    const double cL = 0.6, cR = -0.2, inL = 0.1, inR = 0.3;
    const double crossShare = 1.0 - c.stayShare;
    probe (engine).writeFeedback (0.6f, -0.2f, 0.1f, 0.3f);

    // At spread 0.5 the left side is 0.64 * 0.6 + 0.36 * -0.2 = 0.312; times 0.9 plus 0.1 is
    // 0.3808, and tanh stores 0.3634.
    EXPECT_NEAR (state.delayBufferLeft[77], std::tanh ((c.stayShare * cL + crossShare * cR) * 0.9 + inL), 1.0e-6);
    EXPECT_NEAR (state.delayBufferRight[77], std::tanh ((c.stayShare * cR + crossShare * cL) * 0.9 + inR), 1.0e-6);
    EXPECT_EQ (state.writeIndex, 78u);
}

INSTANTIATE_TEST_SUITE_P (Spread, FeedbackWrite,
                          ::testing::Values (SpreadCase { 0.0f, 1.0 }, SpreadCase { 0.5f, 0.64 },
                                             SpreadCase { 1.0f, 0.28 }),
                          [] (const ::testing::TestParamInfo<SpreadCase>& caseInfo)
                          { return "Spread" + testNameFrom (caseInfo.param.spread); });

TEST_F (RepeatColour, WriteWrapsAtTheEndOfTheRing)
{
    // The last slot is filled before the index steps on, so the index has to return to 0 rather
    // than reach the buffer's size.
    state.writeIndex = state.delayBufferLeft.size() - 1;
    probe (engine).writeFeedback (0.0f, 0.0f, 8.0f, -8.0f);

    EXPECT_EQ (state.writeIndex, 0u);
    EXPECT_FLOAT_EQ (state.delayBufferLeft.back(), static_cast<float> (std::tanh (8.0)));
    EXPECT_LE (state.delayBufferLeft.back(), 1.0f);
    EXPECT_GE (state.delayBufferRight.back(), -1.0f);
}
