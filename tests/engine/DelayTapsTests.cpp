/*
 * Tests where the engine reads its two delay lines and how those positions move: clamping and
 * interpolation, forward and reverse taps, the fade between two lengths, and the drift and age
 * modulation. Most tests write the lines and state fields directly and run one operation through
 * the probe, so the expected value can be worked out by hand; a few run whole frames instead.
 * Lines filled with their own slot numbers turn a read value into a position, while a short marked
 * stretch shows which read touched it and with what weight.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace engine_test;

namespace
{
// The reverse window 0.5 - 0.5 cos(2 pi x), 0 at the ends of a period and 1 in the middle.
float window (double x) { return static_cast<float> (0.5 - 0.5 * std::cos (twoPi * x)); }
} // namespace

/** Prepared at 48 kHz with a settled 375 ms (18000 samples), everything else neutral. */
class DelayTaps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto s = plainSettings();
        s.time = 375.0f;
        prepareWith (engine, s, 48000.0);
        // Taken after preparation, which is what gives the lines their size.
        length = state.delayBufferLeft.size();
    }

    /** Both lines hold their own slot number, so a read tells where it landed. */
    void fillRamp (uint64_t writeIndex)
    {
        // A float holds whole numbers exactly up to 2^24, far above the slots here, so the tests
        // can compare positions for equality.
        for (std::size_t k = 0; k < length; ++k)
        {
            state.delayBufferLeft[k] = static_cast<float> (k);
            state.delayBufferRight[k] = static_cast<float> (k);
        }

        state.writeIndex = writeIndex;
    }

    /** Sets the slots `distance` samples behind writeIndex, over a range of distances. */
    void mark (std::vector<float>& line, int nearest, int furthest, float value)
    {
        // There is no wrapping here: writeIndex must be at least `furthest`, or the negative slot
        // would turn into a huge index.
        for (int d = nearest; d <= furthest; ++d)
            line[static_cast<std::size_t> (static_cast<int64_t> (state.writeIndex) - d)] = value;
    }

    // Must stay declared before `state`, which is a reference into this engine and is bound during
    // construction.
    DelayEngine engine;
    EngineState& state = stateOf (engine);
    std::size_t length = 0;
};

//==============================================================================
TEST_F (DelayTaps, WholeDistanceReadsTheSampleWrittenThatManyFramesEarlier)
{
    fillRamp (1000);

    for (const int distance : { 2, 3, 10, 999, 1000 })
    {
        EXPECT_EQ (probe (engine).readDelay (0, distance), static_cast<float> (1000 - distance)) << distance;
        EXPECT_EQ (probe (engine).readDelay (1, distance), static_cast<float> (1000 - distance)) << distance;
    }

    // Behind the start of the ring the read wraps to its end.
    state.writeIndex = 3;
    // 3 - 10 is -7, which is slot length - 7.
    EXPECT_EQ (probe (engine).readDelay (0, 10.0), static_cast<float> (length - 7));
}

TEST_F (DelayTaps, FractionalDistanceInterpolatesBetweenNeighbours)
{
    // With writeIndex at 1000, slot 990 is 10 samples back and slot 989 is 11. A distance of 10.25
    // therefore gives 0.75 x 3 + 0.25 x 1 = 2.5. Quarters and halves are exact in binary, so
    // equality can be asked for.
    state.writeIndex = 1000;
    state.delayBufferLeft[989] = 1.0f;
    state.delayBufferLeft[990] = 3.0f;

    EXPECT_EQ (probe (engine).readDelay (0, 10.0), 3.0f);
    EXPECT_EQ (probe (engine).readDelay (0, 10.25), 2.5f);
    EXPECT_EQ (probe (engine).readDelay (0, 10.5), 2.0f);
    EXPECT_EQ (probe (engine).readDelay (0, 11.0), 1.0f);
    EXPECT_EQ (probe (engine).readDelay (1, 10.25), 0.0f); // the right line is untouched
}

TEST_F (DelayTaps, ReadDistanceStaysWithinTwoAndLengthLessThree)
{
    // With writeIndex on the last slot, even the longest read lands on slot 2 without wrapping, so
    // expected slots follow from plain subtraction. A distance of 0, for example, is raised to 2
    // and reads slot length - 3.
    fillRamp (length - 1);
    const double longest = static_cast<double> (length - 3);

    const struct
    {
        double distance;
        double clamped;
    } cases[] = { { 0.0, 2.0 },
                  { 1.0, 2.0 },
                  { 1.999, 2.0 },
                  { -100.0, 2.0 },
                  { 2.0, 2.0 },
                  { longest, longest },
                  { longest + 0.5, longest },
                  { 1.0e12, longest } };

    for (const auto& c : cases)
    {
        const auto expected = static_cast<float> (static_cast<double> (length - 1) - c.clamped);
        EXPECT_EQ (probe (engine).readDelay (0, c.distance), expected) << "distance " << c.distance;
    }
}

TEST (DelayTapsFrame, SettledForwardTapsRepeatTheInputOneDelayLater)
{
    // 100 ms at 48 kHz is 4800 samples; no feedback, wet only, full width.
    DelayEngine engine;
    prepareWith (engine, plainSettings(), 48000.0);
    // The loop below counts on exactly 4800 frames, so any other length ends the test here.
    ASSERT_EQ (stateOf (engine).delaySamples, 4800.0);

    const int delayFrames = 4800;
    std::vector<std::array<float, 2>> inputs;

    for (int n = 0; n < delayFrames + 1200; ++n)
    {
        inputs.push_back ({ testSignal (n, 0), testSignal (n, 1) });
        const auto out = process (engine, inputs.back()[0], inputs.back()[1]);

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            // Without feedback the line holds the soft-clipped input.
            const float expected =
                n < delayFrames ? 0.0f : std::tanh (inputs[static_cast<std::size_t> (n - delayFrames)][ch]);
            // The first echo is due at frame 4800 and repeats input 0. An ASSERT stops at the
            // first wrong frame instead of reporting thousands.
            ASSERT_NEAR (out[ch], expected, 1.0e-6f) << "frame " << n << " channel " << ch;
        }
    }
}

//==============================================================================
TEST_F (DelayTaps, ReverseTapStartsOnTheLaterWindowAlone)
{
    // Phase 0: the read at 1.25 L has weight 1, the one at 0.25 L weight 0.
    fillRamp (100000);
    // The windows lie half a period apart, so at phase 0 their weights are window (0) = 0 and
    // window (0.5) = 1. The ramp then shows the distance of the second read alone.
    EXPECT_EQ (probe (engine).readTap (0, 1000.0, 0.0, 0.0, 1.0f), static_cast<float> (100000 - 1250));
}

TEST (DelayTapsFrame, ReverseFirstFrameAfterPreparationReadsOneAndAQuarterLengthsBack)
{
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.direction = 1;
    // Prepared with reverse already chosen, the engine must be fully reversed in its first frame;
    // any share of the forward tap would spoil the exact values below.
    prepareWith (engine, s, 48000.0);
    const auto length = state.delayBufferLeft.size();

    for (std::size_t k = 0; k < length; ++k)
        state.delayBufferLeft[k] = state.delayBufferRight[k] = static_cast<float> (k);

    // writeIndex is 0, so 1.25 x 4800 samples back wraps to slot length - 6000.
    const auto out = process (engine, 0.0f, 0.0f);
    EXPECT_EQ (out[0], static_cast<float> (length - 6000));
    EXPECT_EQ (out[1], static_cast<float> (length - 6000));
}

TEST_F (DelayTaps, ReverseWindowsAlwaysAddToOne)
{
    // In a line of ones each read returns 1, so the result is the sum of the window weights. At
    // phase 0.1 they are about 0.0955 and 0.9045, the second taken at phase 0.6.
    std::fill (state.delayBufferLeft.begin(), state.delayBufferLeft.end(), 1.0f);
    state.writeIndex = 200000;

    for (int i = 0; i < 100; ++i)
    {
        const double phase = i / 100.0;
        EXPECT_NEAR (probe (engine).readTap (0, 18000.0, phase, 0.0, 1.0f), 1.0f, 1.0e-6f) << phase;
    }
}

TEST_F (DelayTaps, ReverseAmountBelowThresholdMakesOneReadFromItThree)
{
    // At phase 0.1 the other window (phase 0.6) reads 1450 samples back. Only that
    // stretch is marked, so the forward read (1000) and the near window (450) see 0.
    state.writeIndex = 100000;
    mark (state.delayBufferLeft, 1440, 1460, 1.0f);
    const float farWeight = window (0.6);

    // The threshold of 0.00001 itself already counts as reverse, while the value just under it
    // gives exactly 0. At 0.5 the forward half reads zeros, which leaves half of the far weight,
    // about 0.452.
    const struct
    {
        float reverseAmount;
        float expected;
    } cases[] = { { 0.0f, 0.0f },
                  { 0.0000099f, 0.0f },
                  { 0.00001f, farWeight * 0.00001f },
                  { 0.5f, farWeight * 0.5f },
                  { 1.0f, farWeight } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (probe (engine).readTap (0, 1000.0, 0.1, 0.0, c.reverseAmount), c.expected) << c.reverseAmount;
}

//==============================================================================
TEST_F (DelayTaps, TimeChangeStartsFadeInTheSameFrame)
{
    // An unusual phase, so the expectation can tell that the pending phase was copied from the
    // current one and not reset to 0.
    state.periodPhase = 0.3;
    auto s = plainSettings();
    s.time = 500.0f;
    apply (engine, s);

    probe (engine).updateCrossfade();

    EXPECT_EQ (state.pendingDelaySamples, 24000.0);
    EXPECT_EQ (state.pendingPeriodPhase, 0.3);
    EXPECT_EQ (state.delaySamples, 18000.0);
    // The frame that starts the fade also takes its first step, 1/1680.
    EXPECT_DOUBLE_EQ (state.crossfadePosition, 1.0 / (48000.0 * 0.035));
}

TEST_F (DelayTaps, FadeLastsThirtyFiveMillisecondsThenTakesOverLengthAndPhase)
{
    auto s = plainSettings();
    s.time = 500.0f;
    apply (engine, s);

    int frames = 0;

    // The cap of 5000 frames turns a fade that never ends into a failed expectation instead of an
    // endless loop.
    do
    {
        probe (engine).updateCrossfade();
        ++frames;

        if (frames == 100)
            state.pendingPeriodPhase = 0.7; // stands in for the phase it has run to
    } while (state.crossfadePosition < 1.0 && frames < 5000);

    // 35 ms at 48 kHz is 1680 frames; the sum of the steps may need one more.
    EXPECT_GE (frames, 1680);
    EXPECT_LE (frames, 1681);
    // Exactly 1 is needed, not merely close to it, because any position below 1 means that a fade
    // is still running.
    EXPECT_EQ (state.crossfadePosition, 1.0);
    EXPECT_EQ (state.delaySamples, 24000.0);
    EXPECT_EQ (state.periodPhase, 0.7);
}

TEST_F (DelayTaps, ChangeDuringFadeWaitsForItsEnd)
{
    auto s = plainSettings();
    s.time = 500.0f;
    apply (engine, s);

    // 100 of 1680 frames leave the fade at about 0.06, well before its end.
    for (int i = 0; i < 100; ++i)
        probe (engine).updateCrossfade();

    const double positionBefore = state.crossfadePosition;
    s.time = 1000.0f;
    apply (engine, s);
    probe (engine).updateCrossfade();

    // The target is now 48000 samples, but the running fade keeps heading for 24000.
    EXPECT_EQ (state.pendingDelaySamples, 24000.0);
    EXPECT_GT (state.crossfadePosition, positionBefore);

    while (state.crossfadePosition < 1.0)
        probe (engine).updateCrossfade();

    EXPECT_EQ (state.delaySamples, 24000.0);

    // The next frame starts a new fade from the length that was reached.
    probe (engine).updateCrossfade();
    EXPECT_EQ (state.delaySamples, 24000.0);
    EXPECT_EQ (state.pendingDelaySamples, 48000.0);
    EXPECT_LT (state.crossfadePosition, 1.0);
}

TEST_F (DelayTaps, HalfSampleOrLessStartsNoFade)
{
    const double target = state.delayTimeMs * 0.001 * state.sampleRate;

    const struct
    {
        double offset;
        bool fades;
    } cases[] = {
        { 0.5, false }, { -0.5, false }, { 0.25, false }, { 0.0, false }, { 0.5000001, true }, { -0.75, true }
    };

    // Only a difference of more than half a sample, in either direction, starts a fade.
    for (const auto& c : cases)
    {
        // Set back for each case, since a fade started by an earlier one would still be running
        // and decide the result.
        state.crossfadePosition = 1.0;
        state.delaySamples = target + c.offset;
        probe (engine).updateCrossfade();

        EXPECT_EQ (state.crossfadePosition < 1.0, c.fades) << c.offset;

        if (! c.fades)
        {
            EXPECT_EQ (state.delaySamples, target + c.offset) << c.offset;
        }
    }
}

TEST_F (DelayTaps, RunningFadeBlendsBothLengthsLinearly)
{
    // Each stretch is marked 10 samples to either side of its length, so interpolation sees equal
    // neighbours. The old length reads 1 and the pending one -1; a quarter into the fade that
    // gives 0.75 - 0.25 = 0.5.
    state.writeIndex = 100000;
    mark (state.delayBufferLeft, 17990, 18010, 1.0f);
    mark (state.delayBufferRight, 17990, 18010, 1.0f);
    mark (state.delayBufferLeft, 23990, 24010, -1.0f);
    mark (state.delayBufferRight, 23990, 24010, -1.0f);
    state.pendingDelaySamples = 24000.0;
    state.crossfadePosition = 0.25;

    const auto taps = probe (engine).readTapPair (0.0);

    EXPECT_FLOAT_EQ (taps[0], 0.75f * 1.0f + 0.25f * -1.0f);
    EXPECT_FLOAT_EQ (taps[1], 0.5f);
}

TEST_F (DelayTaps, PeriodPhasesStepByOneSampleOfTheirLengths)
{
    state.pendingDelaySamples = 24000.0;
    probe (engine).advancePeriodPhases();

    EXPECT_DOUBLE_EQ (state.periodPhase, 1.0 / 18000.0);
    EXPECT_DOUBLE_EQ (state.pendingPeriodPhase, 1.0 / 24000.0);

    // A length below one sample counts as one, so the phase stays in [0, 1).
    state.delaySamples = 0.5;
    state.periodPhase = 0.25;
    probe (engine).advancePeriodPhases();
    // The step is 1 / 1 instead of 1 / 0.5, and 0.25 + 1 wraps back to 0.25.
    EXPECT_DOUBLE_EQ (state.periodPhase, 0.25);
}

//==============================================================================
struct ModulationCase
{
    float drift;
    bool age;
    double frequency;
    double peakSamples; // 6 ms of drift or 0.15 ms of wobble at 48 kHz
};

class TapModulation : public ::testing::TestWithParam<ModulationCase>
{
};

TEST_P (TapModulation, MovesLeftAndRightOppositeWaysByThePeakAtAQuarterCycle)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.time = 375.0f;
    s.drift = c.drift;
    s.age = c.age;
    prepareWith (engine, s, 48000.0);

    // Rounded to whole frames: 70588 for the drift at 0.17 Hz and 2105 for the wobble at 5.7 Hz.
    const auto quarterCycle = static_cast<int> (std::lround (48000.0 / (4.0 * c.frequency)));
    double offset = 0.0;

    for (int i = 0; i < quarterCycle; ++i)
        offset = probe (engine).advanceModulation();

    // Rounding stops the sine slightly off its peak, so the tight check uses the angle really
    // reached and the looser one the peak itself.
    EXPECT_NEAR (offset, c.peakSamples * std::sin (twoPi * c.frequency * quarterCycle / 48000.0), 1.0e-6);
    EXPECT_NEAR (offset, c.peakSamples, 0.01);

    // Each line holds its slot number, so a read tells its distance.
    const uint64_t writeIndex = 30000;
    // Larger than the furthest read, 18000 + 288, so neither tap wraps and the subtraction below
    // gives the distance.
    state.writeIndex = writeIndex;

    for (std::size_t k = 0; k < state.delayBufferLeft.size(); ++k)
        state.delayBufferLeft[k] = state.delayBufferRight[k] = static_cast<float> (k);

    const auto taps = probe (engine).readTapPair (offset);
    // A positive offset brings the left read nearer and moves the right one away: with drift the
    // distances are 17712 and 18288.
    EXPECT_NEAR (static_cast<double> (writeIndex) - taps[0], 18000.0 - c.peakSamples, 0.05);
    EXPECT_NEAR (static_cast<double> (writeIndex) - taps[1], 18000.0 + c.peakSamples, 0.05);
}

INSTANTIATE_TEST_SUITE_P (
    DriftAndAge, TapModulation,
    ::testing::Values (ModulationCase { 1.0f, false, 0.17, 288.0 }, ModulationCase { 0.0f, true, 5.7, 7.2 }),
    [] (const ::testing::TestParamInfo<ModulationCase>& caseInfo)
    { return "Drift" + testNameFrom (caseInfo.param.drift) + (caseInfo.param.age ? "AgeOn" : "AgeOff"); });

TEST (TapModulationNeutral, NoDriftAndNoAgeGiveNoOffset)
{
    DelayEngine engine;
    prepareWith (engine, plainSettings(), 48000.0);

    // 5000 frames are more than a quarter cycle of the 5.7 Hz wobble, so a wobble left on would
    // have passed its peak. Exact zero is expected, not just a small value.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (probe (engine).advanceModulation(), 0.0);
}
