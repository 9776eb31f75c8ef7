#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelmsfold::host
{
// Loads the first audio-effect class of a VST3 bundle, as a DAW does when it scans the bundle and
// inserts the plug-in. Call it on the message thread. On failure returns nullptr and sets error.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

// Every class that the bundle offers, as a host's scan lists them.
juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle);

// The plug-in's state as a VST3 preset file (.vstpreset), as hosts' preset browsers save it;
// empty if the plug-in is no VST3 plug-in.
juce::MemoryBlock presetOf (juce::AudioPluginInstance& plugin);

// Restores a VST3 preset file's state; false if it is none or the plug-in refuses it.
bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset);
} // namespace kelmsfold::host
