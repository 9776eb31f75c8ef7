// Damaged and crafted LV2 states through the project's LV2 host (JUCE's LV2 hosting, which hands
// them to the plug-in's state interface through lilv, as LV2 hosts do with presets and sessions):
// each is refused, the plug-in keeps every value and lives on, and a state it saved restores.

#include "processor/ParameterIds.h"
#include "tools/host/PluginHost.h"
#include "tools/render/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

// Under the address sanitizer no single allocation in this program may pass 1 GiB (nothing its
// tests do comes near): a state that makes the framework allocate what its text claims then stops
// the program with a report, where otherwise the untouched pages of a 2 GiB block pass unnoticed.
#if defined(__has_feature)
# if __has_feature(address_sanitizer)
#  define KELMSFOLD_ADDRESS_SANITIZER 1
# endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELMSFOLD_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() // NOLINT(bugprone-reserved-identifier): the sanitizer's hook
{
    return "max_allocation_size_mb=1024";
}
#endif

namespace
{
const juce::File lv2Bundle { KELMSFOLD_LV2_BUNDLE };
const juce::String pluginUri { KELMSFOLD_LV2_URI };

// HOME pointed at an empty folder: a copy of the plug-in installed in ~/.lv2 would shadow the
// build's bundle.
class Lv2HostileState : public testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("lv2-state-home");
        ASSERT_TRUE (home.createDirectory());
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto loaded = kelmsfold::host::loadPlugin (lv2Bundle, 48000.0, 512);
        EXPECT_TRUE (loaded.ok()) << loaded.error;
        return std::move (loaded.instance);
    }

    juce::File home;
    juce::String previousHome;
};

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const char* id)
{
    auto* found = kelmsfold::render::findParameter (plugin, id);
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

void set (juce::AudioPluginInstance& plugin, const char* id, const char* value)
{
    auto& p = parameter (plugin, id);
    const auto normalised = kelmsfold::render::normalisedValue (plugin, p, value);
    ASSERT_TRUE (normalised.ok()) << id << "=" << value;
    p.setValueNotifyingHost (normalised.value());
}

// One block, in which the LV2 plug-in takes the values the host set and reports its own.
void processOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 512)));
}

// Every parameter's value as the host shows it.
std::map<juce::String, juce::String> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::String> values;

    for (const auto* id : ParameterIds::all)
        values[id] = parameter (plugin, id).getCurrentValueAsText();

    return values;
}

juce::String stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state.toString();
}

void restore (juce::AudioPluginInstance& plugin, const juce::String& state)
{
    plugin.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
    processOneBlock (plugin);
}

// The saved state (the host's Turtle) with the plug-in's own properties replaced by others: the
// text between the state's brackets.
juce::String withStateProperties (const juce::String& saved, const juce::String& properties)
{
    const auto start = saved.indexOf ("state:state [");
    const auto end = saved.indexOf (start, "]");
    EXPECT_TRUE (start >= 0 && end > start) << saved;
    return saved.substring (0, start) + "state:state [\n\t\t" + properties + "\n\t" + saved.substring (end);
}

juce::String stateString (const juce::String& text) { return "<" + pluginUri + ":StateString> \"" + text + "\""; }

juce::String program (const juce::String& value, const juce::String& type = "xsd:int")
{
    return "<" + pluginUri + ":Program> \"" + value + "\"^^" + type;
}
} // namespace

TEST_F (Lv2HostileState, EachIsRefusedAndThePlugInKeepsItsValues)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    processOneBlock (*plugin);
    const auto saved = stateOf (*plugin);
    const auto defaults = valuesOf (*plugin);
    ASSERT_TRUE (saved.contains (pluginUri + ":StateString>")) << saved;

    set (*plugin, "time", "900");
    set (*plugin, "mode", "Glimmet");
    processOneBlock (*plugin);
    const auto kept = stateOf (*plugin);
    const auto changed = valuesOf (*plugin);
    ASSERT_NE (changed, defaults);

    struct Case
    {
        const char* what;
        juce::String properties;
    };

    const Case cases[] {
        // The framework allocates what the number says before it reads on: a negative size
        // becomes one near 2^64 and throws out of the host's call, a large one is taken as it
        // stands, and one past the range of an int overflows.
        { "a negative size", stateString ("-7.QUFB") },
        { "a size of 2 GiB for four characters", stateString ("2147483647.QUFB") },
        { "a size past the range of an int", stateString ("99999999999999.QUFB") },
        { "a size of 16 MiB and one byte", stateString ("16777217.QUFB") },
        { "a size the characters do not fill", stateString ("1000.QUFB") },
        { "more characters than the size takes", stateString ("3.QUFBQUFB") },
        { "no size", stateString (".QUFB") },
        { "no dot", stateString ("QUFB") },
        { "a character outside the alphabet", stateString ("3.QU=B") },
        { "a state of another type", "<" + pluginUri + ":StateString> \"12\"^^xsd:int" },
        { "a program index past the programs", program ("5") },
        { "a negative program index", program ("-1") },
        { "a program index of another type", program ("0", "xsd:string") },
        { "neither property", "<" + pluginUri + ":Other> \"1\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (*plugin, withStateProperties (saved, c.properties));
        EXPECT_EQ (valuesOf (*plugin), changed);
        EXPECT_EQ (stateOf (*plugin), kept) << "the restore changed the state";
    }

    // Still the plug-in it was: its own states restore, and the one program (which sets nothing)
    // is taken.
    restore (*plugin, saved);
    EXPECT_EQ (valuesOf (*plugin), defaults);
    restore (*plugin, kept);
    EXPECT_EQ (valuesOf (*plugin), changed);
    restore (*plugin, withStateProperties (saved, program ("0")));
    EXPECT_EQ (valuesOf (*plugin), changed);
}
