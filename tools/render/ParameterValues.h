#pragma once

#include "tools/render/Result.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmsfold::render
{
// Finds a hosted parameter by the plug-in's parameter ID (JUCE plug-ins hand VST3 hosts the hash
// of their ID strings), by the host's own ID for it, or by its name.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName);

// The parameters whose names are closest to what was typed, for a hint after a typo.
juce::StringArray closestParameters (juce::AudioProcessor& plugin, const juce::String& typed);

// Discrete parameters with more steps than this are treated as numbers, not lists of items.
inline constexpr int maximumChoices = 4096;

// Whether the hosted plug-in is KelmsfoldDelays, known by its VST3 class ID.
bool isKelmsfoldDelays (const juce::AudioProcessor& plugin);

// KelmsfoldDelays' VST3 processor class ID as a preset file names it (32 hexadecimal digits).
juce::String kelmsfoldProcessorClassId();

// The unit a person reads after the parameter's values: KelmsfoldDelays' from its parameter table,
// any other plug-in's from the label it gives the host (whatever its parameters are called).
juce::String unitOf (const juce::AudioProcessor& plugin, const juce::AudioProcessorParameter& parameter);

// The item texts of a discrete parameter in step order, as the plug-in shows them; empty for a
// continuous one.
juce::StringArray choicesOf (const juce::AudioProcessorParameter& parameter);

// What a user types to name the parameter: its ID string where it is one of this plug-in's, else
// its name.
juce::String parameterLabel (const juce::AudioProcessorParameter& parameter);

// The normalised value for VALUE in the parameter's own units as the host shows them: a number
// for continuous parameters, written bare or with its unit as a person types it ("500ms",
// "0.5s", "-6dB", "70%" for a parameter from 0 to 1), an item text in any case and spacing
// ("1/8D") or 0-based index for choices, on/off/true/false/1/0 for switches. Values outside the
// parameter's range are refused (exit code badUsage), naming the range.
Result<float> normalisedValue (const juce::AudioProcessor& plugin, const juce::AudioProcessorParameter& parameter,
                               const juce::String& valueText);
} // namespace kelmsfold::render
