#pragma once

#include "clap/ext/params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace clap_layer
{
/** A processor's parameters as CLAP hosts see them: each by a fixed id (ParameterIdHash.h), with
    its range, default and values in its own units (ms, dB, an item's index), and texts as the
    processor writes and reads them. Built on the main thread when the plug-in is initialised;
    afterwards only read, so the audio thread may look ids up (no allocation, no lock).
*/
class ClapParameters
{
public:
    // offersModulation: whether the processor can hear its continuous parameters modulated.
    ClapParameters (juce::AudioProcessor& processor, bool offersModulation);

    std::uint32_t count() const noexcept { return static_cast<std::uint32_t> (byIndex.size()); }
    bool info (std::uint32_t index, clap_param_info_t& out) const;

    // The parameter with that CLAP id, or nullptr.
    juce::AudioProcessorParameter* find (clap_id id) const noexcept;
    clap_id idAt (int index) const noexcept;

    // Whether hosts may modulate the parameter: a continuous one, neither a choice, nor a switch,
    // nor the bypass, whose steps a modulation would blur.
    bool modulatable (const juce::AudioProcessorParameter& parameter) const noexcept;

    // A value in the parameter's own units, and the processor's 0..1 value of one.
    static double plainOf (const juce::AudioProcessorParameter& parameter, float normalised) noexcept;
    static float normalisedOf (const juce::AudioProcessorParameter& parameter, double plain) noexcept;

private:
    struct Entry
    {
        clap_id id;
        juce::AudioProcessorParameter* parameter;
    };

    juce::AudioProcessor& processor;
    const bool offersModulation;
    std::vector<Entry> byIndex; // the processor's order
    std::vector<Entry> byId; // sorted by id, for the audio thread's look-ups
};
} // namespace clap_layer
