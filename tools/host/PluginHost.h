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
} // namespace kelmsfold::host
