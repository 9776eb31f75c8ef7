#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace kelmsfold::host
{
// Whether the parameter belongs to a plug-in hosted as CLAP, which takes a change at any frame
// of a block, not only at its start.
bool takesChangesWithinBlocks (const juce::AudioProcessorParameter& parameter);

// Sets a parameter of a CLAP plug-in to take effect at that frame of the next block.
void setValueAtFrame (juce::AudioProcessorParameter& parameter, float normalised, int frame);

// Whether the CLAP plug-in takes modulation of the parameter (CLAP_PARAM_IS_MODULATABLE).
bool isModulatable (const juce::AudioProcessorParameter& parameter);

// Sends a CLAP plug-in's parameter a modulation amount, in the parameter's own units, to take
// effect at that frame of the next block (outside processing, through the plug-in's flush): a
// global one, or with a note ID one for that note only.
void setModulationAtFrame (juce::AudioProcessorParameter& parameter, double amount, int frame, int noteId = -1);

// The value a CLAP plug-in reports for its parameter (params.get_value), in the parameter's own
// units; nothing for any other parameter or when the plug-in does not say.
std::optional<double> clapValueOf (const juce::AudioProcessorParameter& parameter);

// The plug-in's component state as the state extension carries it, and its restore (false when
// the plug-in refuses it, which changes nothing), for a plug-in hosted as CLAP.
bool isHostedClap (const juce::AudioProcessor& plugin);
bool restoreClapState (juce::AudioProcessor& plugin, const juce::MemoryBlock& state);

// Whether CLAP plug-ins loaded from now on are offered this host's timers (clap.timer-support),
// which fire only while the program's own message loop runs: a program that runs one and shows
// editors says so; the render tool runs none, and its plug-ins keep their own message thread.
void offerClapTimers (bool programRunsAMessageLoop);
} // namespace kelmsfold::host
