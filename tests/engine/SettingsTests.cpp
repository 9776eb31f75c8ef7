/*
 * Pins down what applySettings does with a settings record and a host tempo. The record is taken
 * by reference and corrected in place, so the caller's copy and the engine's copy must agree
 * afterwards. From the corrected values the engine then derives the tempo in use, the delay time
 * and the tone coefficient, and the later tests read those from its state. Tables drive most of
 * the checks, usually with a fresh engine per case so that nothing carries over.
 */
#include "EngineTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine_test;

namespace
{
// NaN needs its own handling before any clamp: each ordered comparison with it is false, so a
// clamp built on < and > would let it through.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
struct FloatFieldCase
{
    const char* name;
    // A pointer to member, so one test body can set and read whichever field the row names.
    float EngineSettings::*field;
    float input;
    float expected;
};

class SanitiseFloatField : public ::testing::TestWithParam<FloatFieldCase>
{
};

// A non-finite input goes to the field's fallback, not to the nearest limit: infinite time becomes
// 375, not 2000, and infinite repeats become 0, not 0.9. Finite inputs are clamped to the range.
TEST_P (SanitiseFloatField, ReplacesNonFiniteThenClamps)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto s = plainSettings();
    s.*c.field = c.input;

    // A host tempo of 0 is out of range, so the record's own tempo is the one in use. The call
    // also writes the corrected values back into s, which the first check below reads.
    engine.applySettings (s, 0.0);

    // Exact comparison works because a corrected field holds the limit or fallback itself, with no
    // arithmetic in between. A NaN left in place would fail too, since it equals nothing.
    EXPECT_EQ (s.*c.field, c.expected) << c.name << " in the caller's record";
    EXPECT_EQ (stateOf (engine).settings.*c.field, c.expected) << c.name << " in the engine";
}

// The rows hold time to 40..2000, repeats to 0..0.9, output to -24..6 and tempo to 30..300.
// Fallbacks are 375 for time, 90 for tempo and 0 for the others, which for output lies inside the
// range rather than at an end. Name and input together form the test name, so a pair may appear
// only once.
INSTANTIATE_TEST_SUITE_P (Fields, SanitiseFloatField,
                          ::testing::Values (FloatFieldCase { "time", &EngineSettings::time, notANumber, 375.0f },
                                             FloatFieldCase { "time", &EngineSettings::time, infinity, 375.0f },
                                             FloatFieldCase { "time", &EngineSettings::time, -infinity, 375.0f },
                                             FloatFieldCase { "time", &EngineSettings::time, 10.0f, 40.0f },
                                             FloatFieldCase { "time", &EngineSettings::time, 5000.0f, 2000.0f },
                                             FloatFieldCase { "time", &EngineSettings::time, 1500.0f, 1500.0f },
                                             FloatFieldCase { "repeats", &EngineSettings::repeats, 0.95f, 0.9f },
                                             FloatFieldCase { "repeats", &EngineSettings::repeats, -0.1f, 0.0f },
                                             FloatFieldCase { "repeats", &EngineSettings::repeats, infinity, 0.0f },
                                             FloatFieldCase { "character", &EngineSettings::character, notANumber,
                                                              0.0f },
                                             FloatFieldCase { "character", &EngineSettings::character, 1.5f, 1.0f },
                                             FloatFieldCase { "drift", &EngineSettings::drift, infinity, 0.0f },
                                             FloatFieldCase { "drift", &EngineSettings::drift, 2.0f, 1.0f },
                                             FloatFieldCase { "spread", &EngineSettings::spread, -infinity, 0.0f },
                                             FloatFieldCase { "spread", &EngineSettings::spread, 1.2f, 1.0f },
                                             FloatFieldCase { "mix", &EngineSettings::mix, -0.2f, 0.0f },
                                             FloatFieldCase { "mix", &EngineSettings::mix, notANumber, 0.0f },
                                             FloatFieldCase { "mix", &EngineSettings::mix, 0.5f, 0.5f },
                                             FloatFieldCase { "output", &EngineSettings::output, 12.0f, 6.0f },
                                             FloatFieldCase { "output", &EngineSettings::output, -30.0f, -24.0f },
                                             FloatFieldCase { "output", &EngineSettings::output, notANumber, 0.0f },
                                             FloatFieldCase { "tempo", &EngineSettings::tempo, notANumber, 90.0f },
                                             FloatFieldCase { "tempo", &EngineSettings::tempo, infinity, 90.0f },
                                             FloatFieldCase { "tempo", &EngineSettings::tempo, 10.0f, 30.0f },
                                             FloatFieldCase { "tempo", &EngineSettings::tempo, 400.0f, 300.0f }),
                          [] (const ::testing::TestParamInfo<FloatFieldCase>& caseInfo)
                          { return testNameFrom (caseInfo.param.name) + "_" + testNameFrom (caseInfo.param.input); });

struct IntFieldCase
{
    const char* name;
    int32_t EngineSettings::*field;
    // Choices travel as plain integers, so a value outside the list can arrive and has to be
    // brought back before it is used as an index.
    int32_t input;
    int32_t expected;
};

class SanitiseChoiceField : public ::testing::TestWithParam<IntFieldCase>
{
};

TEST_P (SanitiseChoiceField, ClampsToItsChoices)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto s = plainSettings();
    s.*c.field = c.input;

    engine.applySettings (s, 0.0);

    EXPECT_EQ (s.*c.field, c.expected) << c.name;
    EXPECT_EQ (stateOf (engine).settings.*c.field, c.expected) << c.name;
}

// Out-of-range choices go to the nearest end, not to a default: division 12 becomes 11 and -1
// becomes 0. The upper ends are one less than the number of choices, so adding a choice to a list
// means changing its row here.
INSTANTIATE_TEST_SUITE_P (Fields, SanitiseChoiceField,
                          ::testing::Values (IntFieldCase { "mode", &EngineSettings::mode, 5, 2 },
                                             IntFieldCase { "mode", &EngineSettings::mode, -1, 0 },
                                             IntFieldCase { "direction", &EngineSettings::direction, 3, 2 },
                                             IntFieldCase { "direction", &EngineSettings::direction, -4, 0 },
                                             IntFieldCase { "pattern", &EngineSettings::pattern, 9, 3 },
                                             IntFieldCase { "pattern", &EngineSettings::pattern, -1, 0 },
                                             IntFieldCase { "rate", &EngineSettings::rate, 7, 4 },
                                             IntFieldCase { "rate", &EngineSettings::rate, -2, 0 },
                                             IntFieldCase { "division", &EngineSettings::division, -1, 0 },
                                             IntFieldCase { "division", &EngineSettings::division, 12, 11 },
                                             IntFieldCase { "division", &EngineSettings::division, 6, 6 }),
                          [] (const ::testing::TestParamInfo<IntFieldCase>& caseInfo)
                          { return testNameFrom (caseInfo.param.name) + "_" + testNameFrom (caseInfo.param.input); });

TEST (EngineSettingsApply, SwitchesPassUnchanged)
{
    for (const bool on : { false, true })
    {
        DelayEngine engine;
        auto& state = stateOf (engine);
        auto s = plainSettings();
        s.sync = on;
        // Set opposite to the other two, so an age flag mixed up with sync or bypass shows in both
        // passes.
        s.age = ! on;
        s.bypass = on;
        engine.applySettings (s, 0.0);

        EXPECT_EQ (state.settings.sync, on);
        EXPECT_EQ (state.settings.age, ! on);
        EXPECT_EQ (state.settings.bypass, on);
    }
}

//==============================================================================
struct TempoCase
{
    double hostBpm;
    // Either the host's value unchanged or the manual 100 that the test sets.
    double expectedTempo;
};

class TempoInUse : public ::testing::TestWithParam<TempoCase>
{
};

// A host tempo outside 30..300 is ignored, not clamped: 320 gives the manual 100, not 300. Both
// limits count as inside, while 29.999 already falls back. NaN, the infinities and 0 take the same
// path.
TEST_P (TempoInUse, TakesHostTempoOnlyWithinRange)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    auto s = plainSettings();
    s.tempo = 100.0f;
    s.sync = true;
    s.division = 8; // a quarter note
    engine.applySettings (s, c.hostBpm);

    EXPECT_EQ (state.tempoInUse, c.expectedTempo);
    // Division 8 lasts one beat, so the delay is one beat's length: 60000 / 120 = 500 ms with a
    // host at 120, and 600 ms when the manual 100 is used.
    EXPECT_DOUBLE_EQ (state.delayTimeMs, 60000.0 / c.expectedTempo);
}

INSTANTIATE_TEST_SUITE_P (HostTempi, TempoInUse,
                          ::testing::Values (TempoCase { 120.0, 120.0 }, TempoCase { 30.0, 30.0 },
                                             TempoCase { 300.0, 300.0 }, TempoCase { 25.0, 100.0 },
                                             TempoCase { 320.0, 100.0 }, TempoCase { 29.999, 100.0 },
                                             TempoCase { std::numeric_limits<double>::quiet_NaN(), 100.0 },
                                             TempoCase { std::numeric_limits<double>::infinity(), 100.0 },
                                             TempoCase { -std::numeric_limits<double>::infinity(), 100.0 },
                                             TempoCase { 0.0, 100.0 }),
                          [] (const ::testing::TestParamInfo<TempoCase>& caseInfo)
                          { return "Host" + testNameFrom (caseInfo.param.hostBpm); });

// The table above runs under the name HostTempi/TempoInUse, so this plain test forms a suite of
// its own and does not need that fixture.
TEST (TempoInUse, HostTempoOfSixHundredMsAtManualHundred)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.tempo = 100.0f;
    s.sync = true;
    s.division = 8;

    for (const double host : { 25.0, 320.0 })
    {
        // applySettings may change the record it is given, so each pass starts from an untouched
        // copy. Clamping the host tempo instead of ignoring it would give 2000 ms for 25 and 200
        // ms for 320.
        auto copy = s;
        engine.applySettings (copy, host);
        EXPECT_DOUBLE_EQ (stateOf (engine).delayTimeMs, 600.0) << host;
    }
}

//==============================================================================
struct SyncedRow
{
    double bpm;
    // Indexed by division, in the order of divisionBeats.
    std::array<double, 12> milliseconds;
};

class SyncedDelayTime : public ::testing::TestWithParam<SyncedRow>
{
};

// Expected times are 60000 / bpm * beats. At 120 BPM a beat is 500 ms, so division 2, a quarter of
// a beat, gives 125 ms.
TEST_P (SyncedDelayTime, FollowsTempoAndDivision)
{
    const auto& row = GetParam();

    for (int division = 0; division < 12; ++division)
    {
        DelayEngine engine;
        auto s = plainSettings();
        s.sync = true;
        s.division = division;
        engine.applySettings (s, row.bpm);

        // The table is rounded to a tenth of a millisecond.
        EXPECT_NEAR (stateOf (engine).delayTimeMs, row.milliseconds[static_cast<std::size_t> (division)], 0.05)
            << row.bpm << " BPM, division " << division;
    }
}

// At 30 BPM the last two entries are both 4000, because four beats would take 8000 ms and are cut
// to the limit. The 300 BPM row goes down to 25 ms, so synced times are not held to the 40 ms
// minimum of the time field.
INSTANTIATE_TEST_SUITE_P (
    Tempi, SyncedDelayTime,
    ::testing::Values (SyncedRow { 30.0,
                                   { 250, 333.3, 500, 750, 666.7, 1000, 1500, 4000.0 / 3.0, 2000, 3000, 4000, 4000 } },
                       SyncedRow { 120.0, { 62.5, 83.3, 125, 187.5, 166.7, 250, 375, 333.3, 500, 750, 1000, 2000 } },
                       SyncedRow { 300.0, { 25, 33.3, 50, 75, 66.7, 100, 150, 133.3, 200, 300, 400, 800 } }),
    [] (const ::testing::TestParamInfo<SyncedRow>& caseInfo) { return "Bpm" + testNameFrom (caseInfo.param.bpm); });

TEST (SyncedDelayTime, LongestIsClampedToFourSeconds)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.sync = true;
    s.division = 11; // one bar at 40 BPM would be 6000 ms
    engine.applySettings (s, 40.0);

    EXPECT_EQ (stateOf (engine).delayTimeMs, 4000.0);
}

TEST (SyncedDelayTime, DottedEighthAtHundredTwentyIs375)
{
    DelayEngine engine;
    auto s = plainSettings();
    s.sync = true;
    s.division = 6;
    engine.applySettings (s, 120.0);

    // 500 ms a beat times 0.75 has an exact binary value, so no tolerance is needed.
    EXPECT_EQ (stateOf (engine).delayTimeMs, 375.0);
}

// With sync off the delay stays at the time field whatever the host says, yet the tempo in use is
// still picked by the same rule: 60 and 200 are taken over, and 0 leaves the manual 90.
TEST (FreeDelayTime, IgnoresTempoButTempoStillDrivesTide)
{
    for (const double host : { 0.0, 60.0, 200.0 })
    {
        DelayEngine engine;
        auto& state = stateOf (engine);
        auto s = plainSettings();
        s.sync = false;
        s.time = 1500.0f;
        s.tempo = 90.0f;
        engine.applySettings (s, host);

        EXPECT_EQ (state.delayTimeMs, 1500.0) << host;
        EXPECT_EQ (state.tempoInUse, host == 0.0 ? 90.0 : host);
    }
}

//==============================================================================
struct ToneCase
{
    double sampleRate;
    float character;
    double expected; // rounded to four decimals
};

class ToneCoefficient : public ::testing::TestWithParam<ToneCase>
{
};

// The engine is prepared first because the coefficient depends on the sample rate; the second
// applySettings then has to work it out again for the new character at that rate. At 48000 Hz and
// character 0.55 the corner is 0.45 * 7500 + 900 = 4275 Hz, and 1 - exp(-0.5596) gives 0.4286.
TEST_P (ToneCoefficient, FollowsCharacterAndPreparedRate)
{
    const auto& c = GetParam();
    DelayEngine engine;
    auto& state = stateOf (engine);
    prepareWith (engine, plainSettings(), c.sampleRate);

    auto s = plainSettings();
    s.character = c.character;
    engine.applySettings (s, 0.0);

    EXPECT_NEAR (state.toneCoefficient, c.expected, 0.00005);

    // One-pole corner from (1 - character) * 7500 + 900 Hz.
    const double cutoff = (1.0 - c.character) * 7500.0 + 900.0;
    // The table catches a wrong formula shared by test and engine; this check is tighter than its
    // four decimals allow.
    EXPECT_NEAR (state.toneCoefficient, 1.0 - std::exp (-twoPi * cutoff / c.sampleRate), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Rates, ToneCoefficient,
                          ::testing::Values (ToneCase { 48000.0, 0.0f, 0.6670 }, ToneCase { 48000.0, 0.55f, 0.4286 },
                                             ToneCase { 48000.0, 1.0f, 0.1111 }, ToneCase { 44100.0, 0.0f, 0.6978 },
                                             ToneCase { 44100.0, 0.55f, 0.4562 }, ToneCase { 44100.0, 1.0f, 0.1203 }),
                          [] (const ::testing::TestParamInfo<ToneCase>& caseInfo) {
                              return "Rate" + testNameFrom (caseInfo.param.sampleRate) + "Character"
                                  + testNameFrom (caseInfo.param.character);
                          });

// A division setting is an index into this array, so its order gives stored settings their
// meaning. It is not sorted by length: 0.375 comes before 1/3, and 0.75 before 2/3. The comparison
// is exact, so a rounded decimal such as 0.1667 for 1/6 would fail.
TEST (DivisionBeats, HoldsTheNoteLengthsInChoiceOrder)
{
    const std::array<double, 12> expected { 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5,
                                            0.75,  2.0 / 3.0, 1.0,  1.5,   2.0,       4.0 };
    EXPECT_EQ (divisionBeats, expected);
}
