// Component states whose trailer (the VST3 wrapper's own, behind the plug-in's block) is damaged
// or crafted, restored through the project's VST3 host as a DAW restores a preset, and handed
// straight to the component a host reaches through its audio processor interface: each is
// refused, the host is told so, and every value stays; the plug-in's own state restores.

#include "tests/host/HostedTestSupport.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

// A host's stream in memory, read from and written to, with its size, as DAWs hand them over.
// It lives on the test's stack: nothing keeps it past the call it is handed to.
class MemoryStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (const juce::MemoryBlock& block) :
        bytes (block.begin(), block.end())
    {
    }

    const std::vector<char>& contents() const { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        const auto is = [iid] (const Steinberg::TUID other)
        { return std::memcmp (iid, other, sizeof (Steinberg::TUID)) == 0; };

        if (is (Steinberg::FUnknown_iid) || is (Steinberg::IBStream_iid))
            *obj = static_cast<Steinberg::IBStream*> (this);
        else if (is (Steinberg::ISizeableStream_iid))
            *obj = static_cast<Steinberg::ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        const auto count = std::min (static_cast<size_t> (std::max (numBytes, 0)), bytes.size() - position);
        std::copy_n (bytes.data() + position, count, static_cast<char*> (buffer));
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (count);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override
    {
        const auto count = static_cast<size_t> (std::max (numBytes, 0));
        bytes.resize (std::max (bytes.size(), position + count));
        std::copy_n (static_cast<const char*> (buffer), count, bytes.data() + position);
        position += count;

        if (numBytesWritten != nullptr)
            *numBytesWritten = static_cast<Steinberg::int32> (count);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekCur ? static_cast<Steinberg::int64> (position)
            : mode == kIBSeekEnd             ? static_cast<Steinberg::int64> (bytes.size())
                                             : 0;

        if (base + pos < 0 || base + pos > static_cast<Steinberg::int64> (bytes.size()))
            return Steinberg::kInvalidArgument;

        position = static_cast<size_t> (base + pos);

        if (result != nullptr)
            *result = static_cast<Steinberg::int64> (position);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = static_cast<Steinberg::int64> (position);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = static_cast<Steinberg::int64> (bytes.size());
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        bytes.resize (static_cast<size_t> (size));
        position = std::min (position, bytes.size());
        return Steinberg::kResultOk;
    }

private:
    std::atomic<Steinberg::uint32> references { 1 };
    std::vector<char> bytes;
    size_t position = 0;
};

// What the component saves now.
std::vector<char> stateOf (Steinberg::Vst::IComponent& component)
{
    MemoryStream stream;
    EXPECT_EQ (component.getState (&stream), Steinberg::kResultOk);
    return stream.contents();
}

// The component the project's host holds for the plug-in.
struct HostedComponent final : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

    Steinberg::Vst::IComponent* component = nullptr;
};

struct DamagedState
{
    const char* what;
    juce::MemoryBlock state;
};

// The plug-in hosted with one state saved ("time" at 700 ms) and other values in force since
// ("time" at 900 ms, "mix" at 0.6), and states made from the saved one with damaged trailers.
class HostedStateTrailer : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosted_test::loadBundle (48000.0, 512);
        ASSERT_NE (plugin, nullptr);

        hosted_test::set (*plugin, "time", "700");
        hosted_test::prepareWithSettings (*plugin, 48000.0, 512);
        saved = kelmsfold::host::presetOf (*plugin);
        state = componentStateOf (saved);
        ASSERT_GT (state.getSize(), 31u);
        ASSERT_EQ (std::string (static_cast<const char*> (state.getData()) + state.getSize() - trailerNameBytes,
                                trailerNameBytes),
                   "JUCEPrivateData");

        hosted_test::set (*plugin, "time", "900");
        hosted_test::set (*plugin, "mix", "0.6");
        hosted_test::prepareWithSettings (*plugin, 48000.0, 512);
    }

    std::vector<DamagedState> damagedStates() const
    {
        // What the trailer's fields (eight zero bytes, the private data, its size, the name) take
        // beyond the private data: the wrapper subtracts them, and the size, unchecked.
        const auto fields = uint64_t { 8 + 8 + trailerNameBytes };
        const auto bytes = static_cast<uint64_t> (state.getSize());
        juce::MemoryBlock onlyATrailer (fields - 8, true);
        onlyATrailer.copyFrom ("JUCEPrivateData", static_cast<int> (fields - 8 - trailerNameBytes), trailerNameBytes);
        juce::MemoryBlock oversized (state);
        oversized.append (juce::MemoryBlock (size_t { 17 } << 20, true).getData(), size_t { 17 } << 20);
        oversized.append (static_cast<const char*> (state.getData()) + state.getSize() - fields, fields);

        return {
            // The wrapped length is 69 bytes past the end of the state: the plug-in would be handed it.
            { "a size that wraps the length past the bytes",
              withPrivateDataSize (state, std::numeric_limits<uint64_t>::max() - 99) },
            { "a size one byte more than the bytes before the trailer",
              withPrivateDataSize (state, bytes - fields + 1) },
            { "a size past the range of an int", withPrivateDataSize (state, uint64_t { 1 } << 40) },
            { "a trailer with no room for its leading bytes", onlyATrailer },
            { "17 MiB of state", oversized },
        };
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock saved;
    juce::MemoryBlock state;
};
} // namespace

TEST_F (HostedStateTrailer, ADamagedTrailerIsRefusedAndEveryValueStays)
{
    auto& time = hosted_test::parameter (*plugin, "time");
    auto& mix = hosted_test::parameter (*plugin, "mix");
    const auto timeBefore = time.getValue();
    const auto mixBefore = mix.getValue();

    for (const auto& c : damagedStates())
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

// A host that holds the audio processor interface and asks it for the component gets the same
// component, whose setState checks the trailer as the one the factory made.
TEST_F (HostedStateTrailer, TheComponentReachedThroughItsAudioProcessorChecksTheStateToo)
{
    HostedComponent hosted;
    plugin->getExtensions (hosted);
    ASSERT_NE (hosted.component, nullptr);

    void* asProcessor = nullptr;
    ASSERT_EQ (hosted.component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, &asProcessor),
               Steinberg::kResultOk);
    auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*> (asProcessor);
    void* asComponent = nullptr;
    ASSERT_EQ (processor->queryInterface (Steinberg::Vst::IComponent_iid, &asComponent), Steinberg::kResultOk);
    auto* component = static_cast<Steinberg::Vst::IComponent*> (asComponent);

    const auto before = stateOf (*component);
    ASSERT_NE (before, std::vector<char> (state.begin(), state.end())) << "the values set since are not in force";

    for (const auto& c : damagedStates())
    {
        SCOPED_TRACE (c.what);
        MemoryStream stream (c.state);
        EXPECT_NE (component->setState (&stream), Steinberg::kResultOk) << "the state was taken";
        EXPECT_EQ (stateOf (*component), before);
    }

    MemoryStream own (state);
    EXPECT_EQ (component->setState (&own), Steinberg::kResultOk);
    EXPECT_EQ (stateOf (*component), std::vector<char> (state.begin(), state.end()));

    component->release();
    processor->release();
}
