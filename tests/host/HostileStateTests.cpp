// Damaged and crafted projects through the VST3 path, as a DAW hands them over: a preset file
// whose component state is a hostile block, restored into the built bundle. The plug-in takes or
// refuses each and stays alive; a refused one leaves every parameter as it was.

#include "tests/host/HostedTestSupport.h"
#include "tests/support/HostileStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// A VST3 preset file: a 48-byte header that ends with the offset of the chunk list, the chunks,
// then the list ("List", a count, and per chunk its four-letter ID, offset and size).
struct PresetChunk
{
    std::string id;
    juce::MemoryBlock data;
};

int64_t readInt64 (const juce::MemoryBlock& block, size_t offset)
{
    int64_t value = 0;
    std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, sizeof (value));
    return juce::ByteOrder::swapIfBigEndian (value);
}

// The same preset with its component state ("Comp") replaced, every other chunk kept.
juce::MemoryBlock withComponentState (const juce::MemoryBlock& preset, const juce::MemoryBlock& state)
{
    const auto listOffset = static_cast<size_t> (readInt64 (preset, 40));
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto count = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + listOffset + 4));
    std::vector<PresetChunk> chunks;

    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = listOffset + 8 + i * 20;
        const std::string id (bytes + entry, 4);
        const auto offset = static_cast<size_t> (readInt64 (preset, entry + 4));
        const auto size = static_cast<size_t> (readInt64 (preset, entry + 12));
        chunks.push_back ({ id, id == "Comp" ? state : juce::MemoryBlock (bytes + offset, size) });
    }

    juce::MemoryOutputStream out;
    out.write (bytes, 40);
    out.writeInt64 (0); // the list's offset, written below
    std::vector<int64_t> offsets;

    for (const auto& chunk : chunks)
    {
        offsets.push_back (out.getPosition());
        out.write (chunk.data.getData(), chunk.data.getSize());
    }

    const auto newListOffset = out.getPosition();
    out.write ("List", 4);
    out.writeInt (static_cast<int> (chunks.size()));

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        out.write (chunks[i].id.data(), 4);
        out.writeInt64 (offsets[i]);
        out.writeInt64 (static_cast<int64_t> (chunks[i].data.getSize()));
    }

    out.setPosition (40);
    out.writeInt64 (newListOffset);
    return out.getMemoryBlock();
}
} // namespace

TEST (HostedHostileState, EachBlockIsTakenOrRefusedAndThePlugInLivesOn)
{
    auto plugin = hosted_test::loadBundle (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    hosted_test::set (*plugin, "time", "900");
    hosted_test::set (*plugin, "mix", "0.6");
    hosted_test::prepareWithSettings (*plugin, 48000.0, 512);
    const auto preset = kelmsfold::host::presetOf (*plugin);
    ASSERT_GT (preset.getSize(), 48u);

    auto& time = hosted_test::parameter (*plugin, "time");
    auto& mix = hosted_test::parameter (*plugin, "mix");
    const auto timeBefore = time.getValue();
    const auto mixBefore = mix.getValue();

    for (const size_t bytes : { size_t { 1 } << 10, size_t { 1000000 } })
    {
        for (const auto& hostile : hostile_states::hostileStates (bytes))
        {
            SCOPED_TRACE (testing::Message() << hostile.shape << ", " << hostile.text.size() << " bytes");
            ASSERT_TRUE (kelmsfold::host::loadPreset (*plugin, preset));
            kelmsfold::host::loadPreset (*plugin, withComponentState (preset, hostile_states::blockOf (hostile.text)));

            EXPECT_NEAR (time.getValue(), hostile.taken ? hosted_test::normalised (*plugin, "time", "700") : timeBefore,
                         1e-6f);
            EXPECT_NEAR (mix.getValue(), mixBefore, 1e-6f) << "named by no block";
        }
    }

    // Still the plug-in it was: a real preset restores, and it processes.
    hosted_test::set (*plugin, "time", "1500");
    ASSERT_TRUE (kelmsfold::host::loadPreset (*plugin, preset));
    EXPECT_NEAR (time.getValue(), timeBefore, 1e-6f);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 512)));
}

// A project saved by an instance must reopen in a new one, whatever the values of either: the
// room a restore keeps for values may not depend on the values of the instance restoring. Here an
// instance whose values all print short ("0.0", "40.0") takes blocks with two thousand elements
// whose values print long ("0.001000000047497451"), of sizes from far below the limit on a block
// up to past the point where it refuses them; the save of each block it takes is reopened by a
// new instance, whose values print long to begin with, which must take it and hold what the first
// holds.
TEST (HostedHostileState, TheSaveOfATakenBlockReopensInANewInstanceAtEverySizeUpToTheLimit)
{
    auto plugin = hosted_test::loadBundle (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    for (auto* parameter : plugin->getParameters())
        parameter->setValue (0.0f); // each at the start of its range
    hosted_test::prepareWithSettings (*plugin, 48000.0, 512);
    const auto shortValues = kelmsfold::host::presetOf (*plugin);

    std::string elements;

    for (int i = 0; i < 400; ++i)
        for (const char* id : { "mix", "drift", "spread", "character", "repeats" })
            elements += std::string (R"(<PARAM id=")") + id + R"(" value="0.001"/>)";

    const std::string time = R"(<PARAM id="time" value="700"/>)";
    const auto blockOfSize = [&] (size_t bytes)
    {
        const auto around = "<MORVELS>" + elements + time + R"(<N t=""/></MORVELS>)";
        const auto filler = std::string (bytes - 9 - around.size(), 'v');
        return hostile_states::blockOf ("<MORVELS>" + elements + time + R"(<N t=")" + filler + R"("/></MORVELS>)");
    };

    std::vector<size_t> sizes;
    const size_t limit = 1u << 20;

    for (const size_t below : { 512u << 10, 256u << 10 })
        sizes.push_back (limit - below);

    for (size_t below = 128u << 10; below > 0; below -= 4u << 10)
        sizes.push_back (limit - below);

    sizes.push_back (limit);

    auto& timeParameter = hosted_test::parameter (*plugin, "time");
    const auto timeAt700 = hosted_test::normalised (*plugin, "time", "700");
    std::vector<size_t> taken, refused, notReopened;

    for (const auto bytes : sizes)
    {
        SCOPED_TRACE (testing::Message() << bytes << " bytes");
        ASSERT_TRUE (kelmsfold::host::loadPreset (*plugin, shortValues));
        const auto block = blockOfSize (bytes);
        ASSERT_EQ (block.getSize(), bytes);
        kelmsfold::host::loadPreset (*plugin, withComponentState (shortValues, block));

        if (std::abs (timeParameter.getValue() - timeAt700) > 1e-6f)
        {
            refused.push_back (bytes);
            continue;
        }

        taken.push_back (bytes);
        const auto saved = kelmsfold::host::presetOf (*plugin);
        auto reopened = hosted_test::loadBundle (48000.0, 512);
        ASSERT_NE (reopened, nullptr);
        kelmsfold::host::loadPreset (*reopened, saved);
        bool same = true;

        // Exact: a project reopens with the very values it was saved with.
        for (int i = 0; i < plugin->getParameters().size(); ++i)
            same = same
                && std::equal_to<float>() (reopened->getParameters()[i]->getValue(),
                                           plugin->getParameters()[i]->getValue());

        if (! same)
            notReopened.push_back (bytes);
    }

    const auto list = [] (const std::vector<size_t>& values)
    {
        std::string text;

        for (const auto value : values)
            text += " " + std::to_string (value);

        return text;
    };

    EXPECT_TRUE (notReopened.empty()) << sizes.size() << " sizes; taken:" << list (taken)
                                      << "; refused:" << list (refused) << "; not reopened:" << list (notReopened);
    EXPECT_FALSE (taken.empty());
    EXPECT_FALSE (refused.empty()) << "the sweep must reach the sizes the plug-in refuses";
    EXPECT_EQ (refused.back(), limit);
}
