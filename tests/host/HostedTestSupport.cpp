#include "tests/host/HostedTestSupport.h"

#include "tools/render/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hosted_test
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate, int blockSize)
{
    const juce::File bundle { KELMSFOLD_TEST_BUNDLE };
    auto loaded = kelmsfold::host::loadVst3 (bundle, sampleRate, blockSize);
    EXPECT_TRUE (loaded.ok()) << loaded.error;
    return std::move (loaded.instance);
}

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const char* id)
{
    auto* found = kelmsfold::render::findParameter (plugin, id);

    if (found == nullptr)
        throw std::logic_error (std::string ("the plug-in has no parameter ") + id);

    return *found;
}

float normalised (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value)
{
    const auto result = kelmsfold::render::normalisedValue (plugin, parameter (plugin, id), value);

    if (! result.ok())
        throw std::logic_error (result.problem().message.toStdString());

    return result.value();
}

void set (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value)
{
    parameter (plugin, id).setValue (normalised (plugin, id, value));
}

void prepareWithSettings (juce::AudioPluginInstance& plugin, double sampleRate, int maximumBlockSize)
{
    juce::AudioBuffer<float> empty (plugin.getTotalNumInputChannels(), 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, maximumBlockSize);
}

double outputGainOf (juce::AudioPluginInstance& plugin)
{
    if (parameter (plugin, "bypass").getValue() >= 0.5f)
        return 1.0;

    // -24 to +6 dB in steps of 0.1 dB across the normalised range.
    const auto decibels = std::round ((-24.0 + 30.0 * parameter (plugin, "output").getValue()) * 10.0) / 10.0;
    return std::abs (decibels) < 0.00001 ? 1.0 : std::pow (10.0, decibels / 20.0);
}
} // namespace hosted_test
