#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmsfold::host
{
// Whether the parameter belongs to a plug-in hosted as CLAP, which takes a change at any frame
// of a block, not only at its start.
bool takesChangesWithinBlocks (const juce::AudioProcessorParameter& parameter);

// Sets a parameter of a CLAP plug-in to take effect at that frame of the next block.
void setValueAtFrame (juce::AudioProcessorParameter& parameter, float normalised, int frame);

// The plug-in's component state as the state extension carries it, and its restore (false when
// the plug-in refuses it, which changes nothing), for a plug-in hosted as CLAP.
bool isHostedClap (const juce::AudioProcessor& plugin);
bool restoreClapState (juce::AudioProcessor& plugin, const juce::MemoryBlock& state);

// Whether CLAP plug-ins loaded from now on are offered this host's timers (clap.timer-support),
// which fire only while the program's own message loop runs: a program that runs one and shows
// editors says so; the render tool runs none, and its plug-ins keep their own message thread.
void offerClapTimers (bool programRunsAMessageLoop);
} // namespace kelmsfold::host
