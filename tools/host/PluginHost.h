#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelmsfold::host
{
// A plug-in instance, or the one line that says why none could be made.
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error; // empty when there is an instance

    bool ok() const noexcept { return instance != nullptr; }
};

// Loads the first audio-effect class of a VST3 bundle, as a DAW does when it scans the bundle and
// inserts the plug-in. Call it on the message thread.
LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize);

// Loads the plug-in of an LV2 bundle (a folder with its manifest.ttl), as an LV2 host does. LV2
// hosts find plug-ins by URI in their folders (lv2SearchPath) and take the newest copy of a URI,
// the first they meet of equal ones (copyLilvLoads), so a bundle is refused when they would take
// another copy (any copy there, for a bundle outside them), naming that copy: it, not this bundle,
// would be loaded. Call it on the message thread.
LoadedPlugin loadLv2 (const juce::File& bundle, double sampleRate, int blockSize);

// Loads the first audio effect of a CLAP module (a .clap file), as a CLAP host does. Call it on
// the message thread.
LoadedPlugin loadClap (const juce::File& module, double sampleRate, int blockSize);

// Makes an instance of a type that format found in bundle; the error names the bundle where the
// format gives no reason.
LoadedPlugin createInstance (juce::AudioPluginFormat& format, const juce::PluginDescription& type,
                             const juce::File& bundle, double sampleRate, int blockSize);

// Whether the processor is a plug-in hosted through JUCE's LV2 hosting.
bool isHostedLv2 (const juce::AudioProcessor& plugin);

// Loads a bundle by its format: LV2 for a folder named *.lv2, CLAP for a *.clap module, else VST3.
LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize);

// Every class that the bundle offers, as a host's scan lists them.
juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle);

// The plug-in's state as a VST3 preset file (.vstpreset), as hosts' preset browsers save it;
// empty if the plug-in is no VST3 plug-in.
juce::MemoryBlock presetOf (juce::AudioPluginInstance& plugin);

// Restores a VST3 preset file's state (for a CLAP plug-in, its component state through the state
// extension); false if it is none or the plug-in refuses it.
bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset);

// Restores the LV2 preset with this URI, or this label where no other preset has it, among the
// presets for the plug-in of an LV2 bundle (loaded with loadLv2) that LV2 hosts find: the bundle's
// own and those in their folders (lv2SearchPath), where they keep the user's. Empty, or why not.
// JUCE's LV2 hosting learns the values it sets from the plug-in with the next block.
juce::String loadLv2Preset (juce::AudioPluginInstance& plugin, const juce::File& bundle,
                            const juce::String& uriOrLabel);
} // namespace kelmsfold::host
