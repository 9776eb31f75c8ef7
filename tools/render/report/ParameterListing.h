#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace kelmsfold::render
{
// Writes a table of the plug-in's parameters in aligned columns under a header: the ID to type,
// the name, the current value, the default in the parameter's own units, the unit, and the range
// (or the choices).
void listParameters (const juce::AudioProcessor& plugin, std::ostream& out);
} // namespace kelmsfold::render
