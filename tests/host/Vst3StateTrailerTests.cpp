// Component states whose trailer (the VST3 wrapper's own, behind the plug-in's block) is damaged
// or crafted, restored through the project's VST3 host as a DAW restores a preset: each is
// refused, the host is told so, and every value stays; the plug-in's own preset restores.

#include "tests/host/HostedTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// A preset file like `preset` (its header, with the plug-in's class ID) holding only `state` as
// its component state: the 48-byte header, the state, then a list of that one chunk.
juce::MemoryBlock presetHolding (const juce::MemoryBlock& preset, const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    out.write (preset.getData(), 40);
    out.writeInt64 (48 + static_cast<juce::int64> (state.getSize()));
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (48);
    out.writeInt64 (static_cast<juce::int64> (state.getSize()));
    return out.getMemoryBlock();
}

// The component state of a preset the plug-in wrote: its one "Comp" chunk.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& preset)
{
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto list = static_cast<size_t> (juce::ByteOrder::littleEndianInt64 (bytes + 40));
    const auto count = juce::ByteOrder::littleEndianInt (bytes + list + 4);

    for (size_t i = 0; i < count; ++i)
    {
        const auto* entry = bytes + list + 8 + i * 20;

        if (std::memcmp (entry, "Comp", 4) == 0)
            return { bytes + juce::ByteOrder::littleEndianInt64 (entry + 4),
                     static_cast<size_t> (juce::ByteOrder::littleEndianInt64 (entry + 12)) };
    }

    ADD_FAILURE() << "no component state in the preset";
    return {};
}

constexpr size_t trailerNameBytes = 15; // "JUCEPrivateData"

// The state with the trailer's private-data size replaced.
juce::MemoryBlock withPrivateDataSize (juce::MemoryBlock state, uint64_t size)
{
    juce::MemoryOutputStream field;
    field.writeInt64 (static_cast<juce::int64> (size));
    state.copyFrom (field.getData(), static_cast<int> (state.getSize() - trailerNameBytes - 8), 8);
    return state;
}
} // namespace

TEST (HostedStateTrailer, ADamagedTrailerIsRefusedAndEveryValueStays)
{
    auto plugin = hosted_test::loadBundle (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    hosted_test::set (*plugin, "time", "700");
    hosted_test::prepareWithSettings (*plugin, 48000.0, 512);
    const auto saved = kelmsfold::host::presetOf (*plugin);
    const auto state = componentStateOf (saved);
    ASSERT_GT (state.getSize(), 31u);
    ASSERT_EQ (
        std::string (static_cast<const char*> (state.getData()) + state.getSize() - trailerNameBytes, trailerNameBytes),
        "JUCEPrivateData");

    hosted_test::set (*plugin, "time", "900");
    hosted_test::set (*plugin, "mix", "0.6");
    auto& time = hosted_test::parameter (*plugin, "time");
    auto& mix = hosted_test::parameter (*plugin, "mix");
    const auto timeBefore = time.getValue();
    const auto mixBefore = mix.getValue();

    // What the trailer's fields (eight zero bytes, the private data, its size, the name) take
    // beyond the private data: the wrapper subtracts them, and the size, unchecked.
    const auto fields = uint64_t { 8 + 8 + trailerNameBytes };
    const auto bytes = static_cast<uint64_t> (state.getSize());
    juce::MemoryBlock onlyATrailer (fields - 8, true);
    onlyATrailer.copyFrom ("JUCEPrivateData", static_cast<int> (fields - 8 - trailerNameBytes), trailerNameBytes);
    juce::MemoryBlock oversized (state);
    oversized.append (juce::MemoryBlock (size_t { 17 } << 20, true).getData(), size_t { 17 } << 20);
    oversized.append (static_cast<const char*> (state.getData()) + state.getSize() - fields, fields);

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
    };

    const Case cases[] {
        // The wrapped length is 69 bytes past the end of the state: the plug-in would be handed it.
        { "a size that wraps the length past the bytes",
          withPrivateDataSize (state, std::numeric_limits<uint64_t>::max() - 99) },
        { "a size one byte more than the bytes before the trailer", withPrivateDataSize (state, bytes - fields + 1) },
        { "a size past the range of an int", withPrivateDataSize (state, uint64_t { 1 } << 40) },
        { "a trailer with no room for its leading bytes", onlyATrailer },
        { "17 MiB of state", oversized },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (kelmsfold::host::loadPreset (*plugin, presetHolding (saved, c.state))) << "the state was taken";
        EXPECT_EQ (time.getValue(), timeBefore);
        EXPECT_EQ (mix.getValue(), mixBefore);
    }

    // Its own state, trailer and all, restores.
    EXPECT_TRUE (kelmsfold::host::loadPreset (*plugin, presetHolding (saved, state)));
    EXPECT_NEAR (time.getValue(), hosted_test::normalised (*plugin, "time", "700"), 1e-6f);
    EXPECT_TRUE (kelmsfold::host::loadPreset (*plugin, saved));

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
}
