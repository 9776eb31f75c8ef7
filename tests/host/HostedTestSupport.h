#pragma once

#include "tools/host/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The built bundle in the project's VST3 host, as the tests of the hosted plug-in use it.
namespace hosted_test
{
// Loads the bundle under test; nullptr (with a test failure) if it cannot.
std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate, int blockSize);

// The hosted parameter for one of the plug-in's parameter IDs.
juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const char* id);

// The normalised value of a parameter for a value as the host shows it: a number, an item text
// or an index, on or off. Call on the message thread: the host asks the plug-in for its texts.
float normalised (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value);

// Sets a parameter from the host's side to such a value (on the message thread). The plug-in
// sees it with the next process call.
void set (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value);

// Hands the parameters set so far to the plug-in with an empty block and prepares it again, so
// that they are in force from the first sample at the new rate.
void prepareWithSettings (juce::AudioPluginInstance& plugin, double sampleRate, int maximumBlockSize);

// The linear output gain that the host's current "output" and "bypass" values ask for.
double outputGainOf (juce::AudioPluginInstance& plugin);
} // namespace hosted_test
