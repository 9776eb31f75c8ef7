#include "processor/DelaySuiteProcessor.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace
{
enum class Kind
{
    continuous,
    choice,
    toggle
};

struct ParameterCase
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    std::vector<const char*> items;
};

// Registration order is the host's order, so the table is in that order too.
const std::vector<ParameterCase> expectedParameters {
    { "mode", "Mode", Kind::choice, 0, 2, 1, 0, { "Wispmark", "Swellrow", "Glimmet" } },
    { "time", "Time", Kind::continuous, 40, 2000, 1, 375, {} },
    { "repeats", "Repeats", Kind::continuous, 0, 0.9f, 0.001f, 0.52f, {} },
    { "character", "Memory / Tide / Light", Kind::continuous, 0, 1, 0.001f, 0.55f, {} },
    { "drift", "Drift", Kind::continuous, 0, 1, 0.001f, 0.12f, {} },
    { "spread", "Spread", Kind::continuous, 0, 1, 0.001f, 0.65f, {} },
    { "mix", "Mix", Kind::continuous, 0, 1, 0.001f, 0.3f, {} },
    { "sync", "Sync", Kind::toggle, 0, 1, 1, 0, {} },
    { "division",
      "Division",
      Kind::choice,
      0,
      11,
      1,
      6,
      { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2", "1 bar" } },
    { "direction", "Direction", Kind::choice, 0, 2, 1, 0, { "Forward", "Reverse", "Alternating" } },
    { "age", "Age", Kind::toggle, 0, 1, 1, 0, {} },
    { "pattern",
      "Glimmet Pattern",
      Kind::choice,
      0,
      3,
      1,
      0,
      { "Scattered", "Skipping", "Three lights", "Procession" } },
    { "rate", "Tide Cycle", Kind::choice, 0, 4, 1, 2, { "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" } },
    { "output", "Output", Kind::continuous, -24, 6, 0.1f, 0, {} },
    { "tempo", "Manual Tempo", Kind::continuous, 30, 300, 0.1f, 120, {} },
    { "bypass", "Bypass", Kind::toggle, 0, 1, 1, 0, {} },
};

class ParameterTest : public testing::TestWithParam<size_t>
{
protected:
    DelaySuiteProcessor processor;
};
} // namespace

TEST (ParameterSet, HostSeesSixteenParametersInTableOrder)
{
    DelaySuiteProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), static_cast<int> (expectedParameters.size()));

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[static_cast<int> (i)]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (expectedParameters[i].id)) << "position " << i;
        EXPECT_EQ (withId->getVersionHint(), 1) << expectedParameters[i].id;
    }
}

TEST_P (ParameterTest, MatchesItsRow)
{
    const auto& row = expectedParameters[GetParam()];
    SCOPED_TRACE (row.id);

    auto* parameter = processor.parameterState.getParameter (row.id);
    ASSERT_NE (parameter, nullptr);
    EXPECT_EQ (parameter->getName (100), juce::String (row.name));
    EXPECT_EQ (parameter->getLabel(), juce::String());
    EXPECT_TRUE (parameter->isAutomatable());
    EXPECT_FALSE (parameter->isMetaParameter());
    EXPECT_FALSE (parameter->isOrientationInverted());
    EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

    const auto& range = processor.parameterState.getParameterRange (row.id);
    EXPECT_FLOAT_EQ (range.start, row.minimum);
    EXPECT_FLOAT_EQ (range.end, row.maximum);
    EXPECT_FLOAT_EQ (range.interval, row.step);
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);

    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue (row.id)->load(), row.defaultValue);
    EXPECT_FLOAT_EQ (parameter->getDefaultValue(), range.convertTo0to1 (row.defaultValue));

    switch (row.kind)
    {
        case Kind::continuous:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
            break;
        case Kind::toggle:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
            EXPECT_EQ (parameter->getText (1.0f, 20), "On");
            EXPECT_EQ (parameter->getText (0.0f, 20), "Off");
            break;
        case Kind::choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), static_cast<int> (row.items.size()));

            for (size_t item = 0; item < row.items.size(); ++item)
            {
                EXPECT_EQ (choice->choices[static_cast<int> (item)], juce::String (row.items[item]));
                EXPECT_EQ (parameter->getText (range.convertTo0to1 (static_cast<float> (item)), 50),
                           juce::String (row.items[item]));
            }
            break;
        }
    }
}

namespace
{
std::string parameterCaseName (const testing::TestParamInfo<size_t>& row)
{
    return testNameFrom (expectedParameters[row.param].id);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (EveryParameter, ParameterTest, testing::Range<size_t> (0, expectedParameters.size()),
                          parameterCaseName);

TEST (ParameterSet, DefaultTextsUseTheStepsDecimals)
{
    DelaySuiteProcessor processor;
    struct TextCase
    {
        const char* id;
        float value;
        const char* text;
    };

    for (const auto& c : { TextCase { "time", 375.0f, "375" }, TextCase { "time", 1234.0f, "1234" },
                           TextCase { "repeats", 0.52f, "0.520" }, TextCase { "character", 0.001f, "0.001" },
                           TextCase { "output", -6.0f, "-6.0" }, TextCase { "output", 0.0f, "0.0" },
                           TextCase { "tempo", 120.0f, "120.0" } })
    {
        auto* parameter = processor.parameterState.getParameter (c.id);
        const auto normalised = processor.parameterState.getParameterRange (c.id).convertTo0to1 (c.value);
        EXPECT_EQ (parameter->getText (normalised, 100), juce::String (c.text)) << c.id << " " << c.value;
    }
}

TEST (ParameterSet, RangesHoldTheirEnds)
{
    DelaySuiteProcessor processor;
    struct EndCase
    {
        const char* id;
        float requested;
        float held;
    };

    for (const auto& c :
         { EndCase { "repeats", 0.95f, 0.9f }, EndCase { "time", 10.0f, 40.0f }, EndCase { "time", 3000.0f, 2000.0f },
           EndCase { "output", -30.0f, -24.0f }, EndCase { "output", 9.0f, 6.0f } })
    {
        auto* parameter = processor.parameterState.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.requested));
        EXPECT_NEAR (processor.parameterState.getRawParameterValue (c.id)->load(), c.held, 1e-4f) << c.id;
    }
}

namespace
{
// Every field of a record by the name of the parameter meant to feed it.
std::map<std::string, double> fieldsOf (const EngineSettings& s)
{
    return { { "mode", s.mode },
             { "time", s.time },
             { "repeats", s.repeats },
             { "character", s.character },
             { "drift", s.drift },
             { "spread", s.spread },
             { "mix", s.mix },
             { "sync", s.sync ? 1.0 : 0.0 },
             { "division", s.division },
             { "direction", s.direction },
             { "age", s.age ? 1.0 : 0.0 },
             { "pattern", s.pattern },
             { "rate", s.rate },
             { "output", s.output },
             { "tempo", s.tempo },
             { "bypass", s.bypass ? 1.0 : 0.0 } };
}
} // namespace

// Setting one parameter changes its own field of the engine's record, to its value, and no other.
TEST (ParameterSet, EachParameterFeedsItsOwnEngineField)
{
    const std::pair<const char*, float> changes[] {
        { "mode", 2.0f },      { "time", 1234.0f },   { "repeats", 0.8f }, { "character", 0.2f },
        { "drift", 0.9f },     { "spread", 0.1f },    { "mix", 0.75f },    { "sync", 1.0f },
        { "division", 11.0f }, { "direction", 1.0f }, { "age", 1.0f },     { "pattern", 3.0f },
        { "rate", 4.0f },      { "output", -7.5f },   { "tempo", 87.5f },  { "bypass", 1.0f },
    };

    for (const auto& [id, value] : changes)
    {
        DelaySuiteProcessor processor;
        auto expected = fieldsOf (processor.readSettings());
        expected.at (id) = value;

        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        const auto actual = fieldsOf (processor.readSettings());

        for (const auto& [field, expectedValue] : expected)
            EXPECT_NEAR (actual.at (field), expectedValue, 1e-4) << "after setting " << id << ": " << field;
    }
}

TEST (ParameterSet, DivisionEndsOfTheNormalisedRange)
{
    DelaySuiteProcessor processor;
    auto* division = processor.parameterState.getParameter ("division");

    division->setValueNotifyingHost (1.0f);
    EXPECT_EQ (division->getCurrentValueAsText(), "1 bar");
    division->setValueNotifyingHost (0.0f);
    EXPECT_EQ (division->getCurrentValueAsText(), "1/32");
}
