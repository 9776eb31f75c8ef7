#pragma once

#include "clap/plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace clap_layer
{
/** What the layer needs to know of the plug-in it wraps: its descriptor, how to make its
    processor, and, where the processor can say so, whether it took a state.
*/
struct PluginIdentity
{
    const clap_plugin_descriptor_t* descriptor = nullptr;
    juce::AudioProcessor* (*createProcessor)() = nullptr;

    // Restores a state and says whether it was taken (false: nothing changed). Without it the
    // processor's setStateInformation restores, and every state read whole counts as taken.
    bool (*restoreState) (juce::AudioProcessor&, const void* data, int size) = nullptr;

    // Has the processor hear a continuous parameter (by its index) offset by an amount in the
    // parameter's own unit, without the parameter changing: a host's modulation. It must neither
    // allocate nor lock; the audio thread calls it. Without it no parameter is modulatable.
    void (*setModulation) (juce::AudioProcessor&, int parameterIndex, double amount) noexcept = nullptr;
};

/** A CLAP plug-in in front of a framework AudioProcessor: its lifecycle, audio ports, latency,
    tail, parameters (values and global modulation taking effect at the frame their events carry),
    state and editor. Call on
    the host's main thread; the plug-in is freed by its destroy callback.
*/
const clap_plugin_t* createPlugin (const clap_host_t* host, const PluginIdentity& identity);
} // namespace clap_layer
