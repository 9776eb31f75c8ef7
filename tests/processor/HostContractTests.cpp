#include "processor/DelaySuiteProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

struct LayoutCase
{
    const char* name;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};
} // namespace

TEST (HostContract, AnswersTheHostsQuestions)
{
    DelaySuiteProcessor processor;

    EXPECT_EQ (processor.getName(), "KelmsfoldDelays");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 30.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), juce::String());

    EXPECT_EQ (processor.getBypassParameter(), processor.parameterState.getParameter ("bypass"));
    EXPECT_FLOAT_EQ (processor.displayDelayMs.load(), 375.0f);
    EXPECT_FLOAT_EQ (processor.displayTempo.load(), 120.0f);
}

TEST (HostContract, BusesAreOneStereoInputAndOutput)
{
    DelaySuiteProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canAddBus (false));
    EXPECT_FALSE (processor.canRemoveBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (HostContract, BusRuleAcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout noBuses;
    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add (Set::stereo());

    const LayoutCase cases[] {
        { "stereo to stereo", layoutOf (Set::stereo(), Set::stereo()), true },
        { "mono to mono", layoutOf (Set::mono(), Set::mono()), true },
        { "mono to stereo", layoutOf (Set::mono(), Set::stereo()), false },
        { "stereo to mono", layoutOf (Set::stereo(), Set::mono()), false },
        { "5.1 to 5.1", layoutOf (Set::create5point1(), Set::create5point1()), false },
        { "quadraphonic", layoutOf (Set::quadraphonic(), Set::quadraphonic()), false },
        { "output disabled", layoutOf (Set::stereo(), Set::disabled()), false },
        { "both disabled", layoutOf (Set::disabled(), Set::disabled()), false },
        { "input disabled", layoutOf (Set::disabled(), Set::stereo()), false },
        { "no buses at all", noBuses, false },
        { "no input bus", outputOnly, false },
    };

    DelaySuiteProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (HostContract, RefusedLayoutKeepsTheCurrentOne)
{
    DelaySuiteProcessor processor;
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.setBusesLayout (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_EQ (processor.getBusesLayout().getMainOutputChannelSet(), Set::mono());
    EXPECT_EQ (processor.getBusesLayout().getMainInputChannelSet(), Set::mono());
}

TEST (HostContract, CreatesItsOwnEditor)
{
    DelaySuiteProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), &processor);
}
