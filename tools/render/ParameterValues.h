#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

namespace kelmsfold::render
{
// Finds a hosted parameter by the plug-in's parameter ID (JUCE plug-ins hand VST3 hosts the hash
// of their ID strings), by the host's own ID for it, or by its name.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName);

// What a user types to name the parameter: its ID string where it is one of this plug-in's, else
// its name.
juce::String parameterLabel (const juce::AudioProcessorParameter& parameter);

// The normalised value for VALUE in the parameter's own units as the host shows them: a number
// for continuous parameters, an item text or 0-based index for choices, on/off/true/false/1/0 for
// switches. Values outside the parameter's range are refused.
std::variant<float, juce::String> normalisedValueFor (const juce::AudioProcessorParameter& parameter,
                                                      const juce::String& valueText);
} // namespace kelmsfold::render
