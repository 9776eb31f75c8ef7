/*
 * Loads the built VST3 bundle as a host would and checks what the host sees: the scan result, the
 * parameter list and IDs, bus layouts, tail, saved state and editor. Each test gets its own new
 * instance from the fixture, so parameter changes in one cannot reach another. Parameters are
 * addressed by position throughout, which makes their order part of what is tested.
 */
#include "tests/host/EditorRoundTrip.h"
#include "tools/host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
// The path is compiled in through a macro, so the tests run against the bundle the build names.
const juce::File bundle { KELMSFOLD_TEST_BUNDLE };

struct ExpectedParameter
{
    const char* name;
    // Position of the default within the range, from 0 to 1: time 375 in 40..2000 is 335 / 1960,
    // about 0.171, and output 0 in -24..6 is 24 / 30 = 0.8.
    float normalisedDefault;
    int numSteps; // 0: continuous toward the host
};

// What a host lists, in order: names, normalised defaults and, for choices and switches, the
// number of steps.
const std::vector<ExpectedParameter> expectedParameters {
    { "Mode", 0.0f, 3 },
    { "Time", (375.0f - 40.0f) / 1960.0f, 0 },
    { "Repeats", 0.52f / 0.9f, 0 },
    { "Memory / Tide / Light", 0.55f, 0 },
    { "Drift", 0.12f, 0 },
    { "Spread", 0.65f, 0 },
    { "Mix", 0.3f, 0 },
    { "Sync", 0.0f, 2 },
    { "Division", 6.0f / 11.0f, 12 },
    { "Direction", 0.0f, 3 },
    { "Age", 0.0f, 2 },
    { "Glimmet Pattern", 0.0f, 4 },
    { "Tide Cycle", 0.5f, 5 },
    { "Output", 24.0f / 30.0f, 0 },
    { "Manual Tempo", 90.0f / 270.0f, 0 },
    { "Bypass", 0.0f, 2 },
};

// A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use plugin without
// checking it again.
class HostedPlugin : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
        plugin = load();
        ASSERT_NE (plugin, nullptr);
    }

    // Reports a failed load with EXPECT because ASSERT needs a function returning void. A caller
    // therefore has to check the result for null itself.
    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto loaded = kelmsfold::host::loadVst3 (bundle, 48000.0, 512);
        EXPECT_TRUE (loaded.ok()) << loaded.error;
        return std::move (loaded.instance);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (HostedPlugin, ScanFindsOneDelayEffectFromTheVendor)
{
    const auto types = kelmsfold::host::scanVst3 (bundle);
    ASSERT_EQ (types.size(), 1);

    const auto& type = *types[0];
    EXPECT_EQ (type.name, "KelmsfoldDelays");
    EXPECT_EQ (type.descriptiveName, "KelmsfoldDelays");
    EXPECT_EQ (type.manufacturerName, "Quillmere Audio");
    EXPECT_EQ (type.version, "0.1.3");
    EXPECT_EQ (type.category, "Fx|Delay");
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_FALSE (type.isInstrument);

    // Some hosts scan from the bundle's manifest and learn the channel counts only from an instance.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (HostedPlugin, ListsSixteenParametersInOrder)
{
    const auto& parameters = plugin->getParameters();
    // Has to be fatal: the loop uses the plug-in's count to index the expected table, and extra
    // parameters would run past its end.
    ASSERT_EQ (parameters.size(), static_cast<int> (expectedParameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[static_cast<size_t> (i)];
        auto* parameter = parameters[i];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (parameter->getName (100), juce::String (expected.name));
        EXPECT_NEAR (parameter->getDefaultValue(), expected.normalisedDefault, 1e-6f);
        EXPECT_NEAR (parameter->getValue(), expected.normalisedDefault, 1e-6f);
        // JUCE reports a large default step count for a continuous parameter, so the table's 0 is
        // translated before comparing.
        EXPECT_EQ (parameter->getNumSteps(),
                   expected.numSteps > 0 ? expected.numSteps : juce::AudioProcessor::getDefaultNumParameterSteps());
        EXPECT_EQ (parameter->isDiscrete(), expected.numSteps > 0);
        EXPECT_TRUE (parameter->isAutomatable());
    }

    EXPECT_EQ (parameters[1]->getCurrentValueAsText(), "375");
    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "Wispmark");
}

TEST_F (HostedPlugin, HostIdsAreTheHashesOfTheIdStrings)
{
    // Same order as expectedParameters, but with the ID strings instead of the displayed names:
    // "character" is shown as "Memory / Tide / Light".
    const char* ids[] { "mode",     "time",      "repeats", "character", "drift", "spread", "mix",   "sync",
                        "division", "direction", "age",     "pattern",   "rate",  "output", "tempo", "bypass" };
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 16);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        // The mask clears the top bit, which keeps the ID within 0..2147483647. Hosts store
        // automation under this number, so changing an ID string would cut existing projects off
        // from the parameter.
        const auto expected = static_cast<juce::uint32> (juce::String (ids[i]).hashCode()) & 0x7fffffffu;
        EXPECT_EQ (hosted->getParameterID(), juce::String (expected)) << ids[i];
    }
}

TEST_F (HostedPlugin, BypassIsTheHostsBypassSwitch)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // Compares pointers, so the switch has to be the very object that ends the list; a parameter
    // added after it fails here.
    EXPECT_EQ (bypass, plugin->getParameters().getLast());
}

TEST_F (HostedPlugin, NegotiatesOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    // Equal layouts are not enough: 5.1 on both sides is refused as well.
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST_F (HostedPlugin, ProcessesSinglePrecisionWithAThirtySecondTail)
{
    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());

    // VST3 gives the tail as a number of samples, so a sample rate must be set before it can be
    // read in seconds. Thirty seconds at 48000 Hz are 1440000 samples, and rounding absorbs the
    // error of the conversion.
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (juce::roundToInt (plugin->getTailLengthSeconds() * 48000.0), 1440000);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, StateMovesToASecondInstance)
{
    // Pairs of parameter position and normalised value. Mode and division go to their last choice,
    // time 0.25 means 40 + 0.25 * 1960 = 530 ms, and tempo 0.6 means 30 + 0.6 * 270 = 192 BPM.
    const std::vector<std::pair<int, float>> changes { { 0, 1.0f }, { 1, 0.25f }, { 3, 0.8f },
                                                       { 7, 1.0f }, { 8, 1.0f },  { 14, 0.6f } };

    for (const auto& [index, value] : changes)
        plugin->getParameters()[index]->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 9u);

    // A new instance starts at the defaults, so the changed values can only reach it through the
    // state.
    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (int i = 0; i < plugin->getParameters().size(); ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue(), 1e-6f)
            << plugin->getParameters()[i]->getName (100);

    // The loop compares the two instances only with each other and would also pass if no change
    // had taken effect; this ties one value to what was set.
    EXPECT_NEAR (second->getParameters()[1]->getValue(), 0.25f, 1e-3f);
}

// The round trip runs twice on one instance, so opening again after a close is covered too.
TEST_F (HostedPlugin, EditorOpensAtItsSizeAndClosesThroughTheHost)
{
    // As a host opens the plug-in's window and closes it again.
    expectEditorOpensAtItsSizeAndCloses (*plugin);
}
