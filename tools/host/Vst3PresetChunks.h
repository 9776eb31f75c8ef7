#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kelmsfold::host
{
// A VST3 preset file (.vstpreset): a 48-byte header ("VST3", version 1, the processor's class ID
// as 32 characters, the chunk list's offset), the chunks, and the list ("List", a count, and for
// each chunk its four-character ID, offset and size, all little-endian).

// The component state (the "Comp" chunk) of a preset file, or nothing when the file is no preset
// or a part of it lies outside it. Reads the header and the list only, in time linear in the
// list's length.
std::optional<juce::MemoryBlock> componentStateOf (const juce::MemoryBlock& preset);

// The processor's class ID as the file writes it (32 characters), or empty when it is no preset.
juce::String classIdOf (const juce::MemoryBlock& preset);

// A preset file holding that component state, and an empty controller state, for the class with
// that ID (32 characters).
juce::MemoryBlock presetWithComponentState (const juce::String& classId, const juce::MemoryBlock& component);
} // namespace kelmsfold::host
