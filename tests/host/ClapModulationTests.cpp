// CLAP parameter modulation through the tool's CLAP hosting and the built module: a modulation
// amount moves what the plug-in plays from its frame on, on top of the parameter's value, within
// the parameter's range, and leaves the value hosts read back and the saved state alone.

#include "processor/ParameterIds.h"
#include "tests/host/HostedTestSupport.h"
#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"
#include "tools/render/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

namespace
{
const juce::File clapModule { KELMSFOLD_CLAP_MODULE };
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blockCount = 100;

// What a host does at one frame of the render: set a value (as typed), send a modulation amount
// (in the parameter's own units) or reset the plug-in (at a block's start).
struct Action
{
    enum Kind
    {
        value,
        modulation,
        reset
    };

    Kind kind;
    int frame;
    const char* id = "";
    juce::String text = {};
    double amount = 0.0;
    int noteId = -1;
};

Action valueAt (int frame, const char* id, const juce::String& text) { return { Action::value, frame, id, text }; }

Action modulationAt (int frame, const char* id, double amount, int noteId = -1)
{
    return { Action::modulation, frame, id, {}, amount, noteId };
}

Action resetAt (int frame) { return { Action::reset, frame }; }

std::unique_ptr<juce::AudioPluginInstance> loadClap()
{
    auto loaded = kelmsfold::host::loadPlugin (clapModule, sampleRate, blockSize);
    EXPECT_TRUE (loaded.ok()) << loaded.error;
    return std::move (loaded.instance);
}

using hosted_test::parameter;

float normalised (juce::AudioPluginInstance& plugin, const char* id, const juce::String& text)
{
    const auto value = kelmsfold::render::normalisedValue (plugin, parameter (plugin, id), text);
    EXPECT_TRUE (value.ok()) << id << "=" << text;
    return value.ok() ? value.value() : 0.0f;
}

void apply (juce::AudioPluginInstance& plugin, const Action& action, int blockStart)
{
    const auto frame = action.frame - blockStart;

    if (action.kind == Action::value)
        kelmsfold::host::setValueAtFrame (parameter (plugin, action.id), normalised (plugin, action.id, action.text),
                                          frame);
    else if (action.kind == Action::modulation)
        kelmsfold::host::setModulationAtFrame (parameter (plugin, action.id), action.amount, frame, action.noteId);
    else
        plugin.reset();
}

// Clicks a few hundred milliseconds apart over a quiet sine: every delay time and level shows.
void fillInput (juce::AudioBuffer<float>& block, int blockStart)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto frame = blockStart + i;
            const auto click = frame % 9001 < 3 ? 0.8f : 0.0f;
            block.setSample (
                c, i, click + 0.1f * std::sin (0.013f * static_cast<float> (frame) + 0.5f * static_cast<float> (c)));
        }
    }
}

// The plug-in's output over the whole render, with the free delay time, after the actions.
std::vector<float> render (juce::AudioPluginInstance& plugin, const std::vector<Action>& actions)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    std::vector<float> output;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blockCount; ++b)
    {
        const auto start = b * blockSize;

        for (const auto& action : actions)
            if (action.frame >= start && action.frame < start + blockSize)
                apply (plugin, action, start);

        fillInput (block, start);
        plugin.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), block.getReadPointer (c), block.getReadPointer (c) + blockSize);
    }

    plugin.releaseResources();
    return output;
}

std::vector<float> renderFresh (const std::vector<Action>& actions)
{
    auto plugin = loadClap();

    if (plugin == nullptr)
        return {};

    parameter (*plugin, ParameterIds::sync).setValue (normalised (*plugin, ParameterIds::sync, "Off"));
    return render (*plugin, actions);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// Inside blocks, not on their starts.
constexpr int early = 12345;
constexpr int later = 30001;

class ClapModulation : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (clapModule.existsAsFile()) << clapModule.getFullPathName(); }
};
} // namespace

// Modulatable are the continuous parameters; choices, switches and the bypass move in steps.
TEST_F (ClapModulation, OnlyTheContinuousParametersAreModulatable)
{
    auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);
    const std::set<juce::String> continuous { ParameterIds::time,  ParameterIds::repeats, ParameterIds::character,
                                              ParameterIds::drift, ParameterIds::spread,  ParameterIds::mix,
                                              ParameterIds::tempo, ParameterIds::output };

    for (const auto* id : ParameterIds::all)
        EXPECT_EQ (kelmsfold::host::isModulatable (parameter (*plugin, id)), continuous.count (id) == 1) << id;
}

// A modulation amount plays as the parameter set to its value plus the amount, from the
// modulation's own frame, limited to the parameter's range; later value events keep it on top.
TEST_F (ClapModulation, AnAmountPlaysAsTheValuePlusTheAmountFromItsFrame)
{
    struct Case
    {
        const char* name;
        std::vector<Action> modulated;
        std::vector<Action> asValues;
    };

    const Case cases[] {
        { "the time, in ms",
          { valueAt (0, ParameterIds::time, "400"), modulationAt (early, ParameterIds::time, 100.0) },
          { valueAt (0, ParameterIds::time, "400"), valueAt (early, ParameterIds::time, "500") } },
        { "the output trim, in dB",
          { modulationAt (early, ParameterIds::output, -6.0) },
          { valueAt (early, ParameterIds::output, "-6") } },
        { "beyond the top of the range",
          { valueAt (0, ParameterIds::mix, "0.8"), modulationAt (early, ParameterIds::mix, 5.0) },
          { valueAt (0, ParameterIds::mix, "0.8"), valueAt (early, ParameterIds::mix, "1") } },
        { "an amount beyond any float",
          { modulationAt (early, ParameterIds::mix, 1.0e300) },
          { valueAt (early, ParameterIds::mix, "1") } },
        { "below the bottom of the range",
          { valueAt (0, ParameterIds::time, "300"), modulationAt (early, ParameterIds::time, -10000.0) },
          { valueAt (0, ParameterIds::time, "300"), valueAt (early, ParameterIds::time, "40") } },
        { "a value event after the modulation",
          { modulationAt (early, ParameterIds::time, 100.0), valueAt (later, ParameterIds::time, "250") },
          { valueAt (early, ParameterIds::time, "475"), valueAt (later, ParameterIds::time, "350") } },
        { "a second amount replaces the first",
          { modulationAt (early, ParameterIds::time, 100.0), modulationAt (later, ParameterIds::time, -50.0) },
          { valueAt (early, ParameterIds::time, "475"), valueAt (later, ParameterIds::time, "325") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto modulated = renderFresh (c.modulated);
        EXPECT_TRUE (modulated == renderFresh (c.asValues)) << "the modulation does not play as the value it makes";

        // Without the modulation: the same up to the block of its frame, and different after.
        std::vector<Action> valuesOnly;
        std::copy_if (c.modulated.begin(), c.modulated.end(), std::back_inserter (valuesOnly),
                      [] (const Action& a) { return a.kind == Action::value; });
        const auto unmodulatedValues = renderFresh (valuesOnly);
        ASSERT_EQ (modulated.size(), unmodulatedValues.size());
        constexpr auto blockStartFrame = std::ptrdiff_t { early / blockSize } * blockSize;
        constexpr auto beforeIt = blockStartFrame * 2;
        EXPECT_TRUE (std::equal (modulated.begin(), modulated.begin() + beforeIt, unmodulatedValues.begin()));
        EXPECT_FALSE (modulated == unmodulatedValues) << "the modulation was not heard";
    }

    // The frame itself: a frame later sounds different.
    const auto atFrame = renderFresh ({ modulationAt (early, ParameterIds::mix, 0.5) });
    const auto frameLate = renderFresh ({ modulationAt (early + 1, ParameterIds::mix, 0.5) });
    EXPECT_FALSE (atFrame == frameLate) << "not on its frame";
}

// What hosts read back (the value, its text) and the saved state stay the parameter's own.
TEST_F (ClapModulation, TheValueAndTheStateStayUnmodulated)
{
    auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);
    auto& time = parameter (*plugin, ParameterIds::time);
    time.setValue (normalised (*plugin, ParameterIds::time, "400"));
    const auto text = time.getCurrentValueAsText();
    const auto state = stateOf (*plugin);
    ASSERT_EQ (kelmsfold::host::clapValueOf (time), 400.0);

    // Through the plug-in's flush (inactive) and its process (active).
    kelmsfold::host::setModulationAtFrame (time, 150.0, 0);
    render (*plugin, { modulationAt (early, ParameterIds::time, 250.0) });
    plugin->prepareToPlay (sampleRate, blockSize);
    kelmsfold::host::setModulationAtFrame (time, 300.0, 0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);

    EXPECT_EQ (kelmsfold::host::clapValueOf (time), 400.0) << "the plug-in reports the modulated value";
    EXPECT_EQ (time.getCurrentValueAsText(), text);
    EXPECT_TRUE (stateOf (*plugin) == state) << "the modulation reached the saved state";
    plugin->releaseResources();
}

// A reset and a deactivation end the modulation: the plug-in plays the parameter's value again.
TEST_F (ClapModulation, ResetAndDeactivationClearTheModulation)
{
    constexpr int resetFrame = 40 * blockSize;
    EXPECT_TRUE (renderFresh ({ modulationAt (early, ParameterIds::time, 100.0), resetAt (resetFrame) })
                 == renderFresh ({ valueAt (early, ParameterIds::time, "475"), resetAt (resetFrame),
                                   valueAt (resetFrame, ParameterIds::time, "375") }))
        << "a reset kept the modulation";

    // Modulated in one activation, the next plays as if it never was.
    auto plugin = loadClap();
    ASSERT_NE (plugin, nullptr);
    parameter (*plugin, ParameterIds::sync).setValue (normalised (*plugin, ParameterIds::sync, "Off"));
    const auto plain = render (*plugin, {});
    const auto modulated = render (*plugin, { modulationAt (early, ParameterIds::time, 100.0) });
    EXPECT_FALSE (modulated == plain);
    EXPECT_TRUE (render (*plugin, {}) == plain) << "the modulation outlived its activation";
}

// Modulation of one note applies to nothing in an effect without voices, and choices, switches
// and the bypass take none: the render stays the unmodulated one.
TEST_F (ClapModulation, NoteAndSteppedModulationIsIgnored)
{
    EXPECT_TRUE (
        renderFresh ({ modulationAt (early, ParameterIds::time, 100.0, 7),
                       modulationAt (early, ParameterIds::mode, 2.0), modulationAt (early, ParameterIds::division, 3.0),
                       modulationAt (early, ParameterIds::age, 1.0), modulationAt (early, ParameterIds::bypass, 1.0) })
        == renderFresh ({}));
}
