#include "processor/DelaySuiteProcessor.h"
#include "processor/ParameterIds.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every parameter carries version hint 1 and the framework's default attributes, so the host
// sees the framework's own texts and parsing.
juce::ParameterID idFor (const char* id) { return juce::ParameterID { id, 1 }; }

void addContinuous (Layout& layout, const char* id, const juce::String& name, float minimum, float maximum, float step,
                    float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idFor (id), name, juce::NormalisableRange<float> (minimum, maximum, step), defaultValue));
}

void addChoice (Layout& layout, const char* id, const juce::String& name, const juce::StringArray& items,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (idFor (id), name, items, defaultIndex));
}

void addSwitch (Layout& layout, const char* id, const juce::String& name, bool defaultState)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (idFor (id), name, defaultState));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout DelaySuiteProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    Layout layout;

    // The order is the host's order; append new parameters at the end only.
    addChoice (layout, id::mode, "Mode", { "Wispmark", "Swellrow", "Glimmet" }, 0);
    addContinuous (layout, id::time, "Time", 40.0f, 2000.0f, 1.0f, 375.0f);
    addContinuous (layout, id::repeats, "Repeats", 0.0f, 0.9f, 0.001f, 0.52f);
    addContinuous (layout, id::character, "Memory / Tide / Light", 0.0f, 1.0f, 0.001f, 0.55f);
    addContinuous (layout, id::drift, "Drift", 0.0f, 1.0f, 0.001f, 0.12f);
    addContinuous (layout, id::spread, "Spread", 0.0f, 1.0f, 0.001f, 0.65f);
    addContinuous (layout, id::mix, "Mix", 0.0f, 1.0f, 0.001f, 0.3f);
    addSwitch (layout, id::sync, "Sync", false);
    addChoice (layout, id::division, "Division",
               { "1/32", "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2", "1 bar" },
               6);
    addChoice (layout, id::direction, "Direction", { "Forward", "Reverse", "Alternating" }, 0);
    addSwitch (layout, id::age, "Age", false);
    addChoice (layout, id::pattern, "Glimmet Pattern", { "Scattered", "Skipping", "Three lights", "Procession" }, 0);
    addChoice (layout, id::rate, "Tide Cycle", { "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" }, 2);
    addContinuous (layout, id::output, "Output", -24.0f, 6.0f, 0.1f, 0.0f);
    addContinuous (layout, id::tempo, "Manual Tempo", 30.0f, 300.0f, 0.1f, 120.0f);
    addSwitch (layout, id::bypass, "Bypass", false);

    return layout;
}
