// The CLAP module loaded through the tool's CLAP hosting and run through kelmsfold-render, against
// the VST3 bundle of the same build: the same parameters, the same sound, the same states.

#include "processor/ParameterIds.h"
#include "tests/host/HostedTestSupport.h"
#include "tests/support/FormatComparisons.h"
#include "tests/support/HostileStates.h"
#include "tests/support/RenderToolRun.h"
#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Vst3PresetChunks.h"
#include "tools/render/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{
const juce::File clapModule { KELMSFOLD_CLAP_MODULE };
const juce::File vst3Bundle { KELMSFOLD_TEST_BUNDLE };
const juce::File presetFolder { KELMSFOLD_PRESET_DIR };
constexpr double sampleRate = 48000.0;

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle)
{
    auto loaded = kelmsfold::host::loadPlugin (bundle, sampleRate, 512);
    EXPECT_TRUE (loaded.ok()) << loaded.error;
    return std::move (loaded.instance);
}

using hosted_test::parameter;

void set (juce::AudioPluginInstance& plugin, const char* id, const juce::String& value)
{
    auto& p = parameter (plugin, id);
    const auto normalised = kelmsfold::render::normalisedValue (plugin, p, value);
    ASSERT_TRUE (normalised.ok()) << id << "=" << value;
    p.setValue (normalised.value());
}

// Every parameter's value as the plug-in writes it, by ID.
std::map<juce::String, juce::String> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::String> values;

    for (const auto* id : ParameterIds::all)
        values[id] = parameter (plugin, id).getCurrentValueAsText();

    return values;
}

// Hands the values set so far to the plug-in, as a host's next block does.
void handOver (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.releaseResources();
}

juce::MemoryBlock clapStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// A frame's time as the command line takes it, exactly that frame.
juce::String secondsOf (juce::int64 frame) { return juce::String (static_cast<double> (frame) / sampleRate, 9); }

class ClapHost : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (clapModule.existsAsFile()) << clapModule.getFullPathName();
        folder = juce::File::createTempFile ("clap-host");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The bytes kelmsfold-render writes with the plug-in and the arguments (empty if it fails).
    juce::MemoryBlock render (const juce::File& plugin, const juce::StringArray& arguments) const
    {
        const auto output = folder.getChildFile ("out.wav");
        juce::StringArray command { "--plugin", plugin.getFullPathName(), "--output", output.getFullPathName() };
        command.addArray (arguments);
        const auto result = render_tool::run (command);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock bytes;

        if (result.exitCode == 0)
        {
            EXPECT_TRUE (output.loadFileAsData (bytes));
        }

        output.deleteFile();
        return bytes;
    }

    juce::File folder;
};
} // namespace

// What --list-parameters prints (IDs, names, values, defaults, units, ranges and choices) is the
// VST3's, line for line.
TEST_F (ClapHost, ParametersAreTheVst3Ones)
{
    const auto throughClap = render_tool::run ({ "--plugin", clapModule.getFullPathName(), "--list-parameters" });
    const auto throughVst3 = render_tool::run ({ "--plugin", vst3Bundle.getFullPathName(), "--list-parameters" });
    ASSERT_EQ (throughClap.exitCode, 0) << throughClap.output;
    ASSERT_EQ (throughVst3.exitCode, 0) << throughVst3.output;
    EXPECT_TRUE (throughClap.output.contains ("division"));
    EXPECT_EQ (throughClap.output, throughVst3.output);
}

// The settings of the LV2 comparison, rendered through both formats. A VST3 plug-in takes an --at
// change at the first block starting at or after it; the CLAP plug-in takes it at its own frame,
// so its changes are given at the frames where the VST3 took them.
TEST_F (ClapHost, RendersAreTheVst3RendersBitForBit)
{
    for (const auto& c : format_comparisons::cases())
    {
        SCOPED_TRACE (c.name);
        const auto blockIndex = c.options.indexOf ("--block-size");
        const juce::int64 blockSize = blockIndex >= 0 ? c.options[blockIndex + 1].getLargeIntValue() : 512;
        juce::StringArray vst3 { "--demo", "--tail", "3" };
        auto clap = vst3;
        vst3.addArray (c.options);

        for (int i = 0; i < c.options.size(); ++i)
        {
            if (c.options[i - 1] != "--at")
            {
                clap.add (c.options[i]);
                continue;
            }

            const auto seconds = c.options[i].upToFirstOccurrenceOf (":", false, false).getDoubleValue();
            const auto frame = static_cast<juce::int64> (std::llround (seconds * sampleRate));
            const auto blockStart = (frame + blockSize - 1) / blockSize * blockSize;
            clap.add (secondsOf (blockStart) + ":" + c.options[i].fromFirstOccurrenceOf (":", false, false));
        }

        const auto throughClap = render (clapModule, clap);
        EXPECT_GT (throughClap.getSize(), 100000u);
        EXPECT_TRUE (throughClap == render (vst3Bundle, vst3)) << "the CLAP render differs from the VST3 one";
    }
}

// Every factory preset, a .vstpreset whose component state goes in through clap.state.
TEST_F (ClapHost, FactoryPresetsRenderAsThroughTheVst3)
{
    const auto presets = presetFolder.findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_FALSE (presets.isEmpty()) << presetFolder.getFullPathName();

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.getFileName());
        const juce::StringArray arguments {
            "--demo", "--tail", "3", "--host-bpm", "104", "--preset", preset.getFullPathName()
        };
        const auto throughClap = render (clapModule, arguments);
        EXPECT_GT (throughClap.getSize(), 100000u);
        EXPECT_TRUE (throughClap == render (vst3Bundle, arguments)) << "the CLAP render differs from the VST3 one";
    }
}

// An --at change lands on its own frame inside a block of 512: the render equals a VST3 render in
// blocks that start on that frame, and differs from one a frame later.
TEST_F (ClapHost, TimedChangesLandOnTheirExactFrame)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::int64, const char*>> changes;
        int vst3BlockSize; // divides every change's frame
    };

    const Case cases[] {
        { "bypass in the middle of a block", { { 14400, "bypass=On" } }, 64 },
        { "the mix inside the first block", { { 300, "mix=1" } }, 100 },
        { "the time one frame before a block's end", { { 24063, "time=250" } }, 3 },
        { "two changes inside one block", { { 14400, "bypass=On" }, { 14450, "bypass=Off" } }, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray clap { "--demo", "--tail", "1", "--block-size", "512" };
        juce::StringArray vst3 { "--demo", "--tail", "1", "--block-size", juce::String (c.vst3BlockSize) };
        juce::StringArray vst3FrameLate = vst3;

        for (const auto& [frame, change] : c.changes)
        {
            ASSERT_EQ (frame % c.vst3BlockSize, 0);
            ASSERT_NE (frame % 512, 0) << "inside a block";
            clap.addArray ({ "--at", secondsOf (frame) + ":" + change });
            vst3.addArray ({ "--at", secondsOf (frame) + ":" + change });
            vst3FrameLate.addArray ({ "--at", secondsOf (frame + c.vst3BlockSize) + ":" + change });
        }

        const auto throughClap = render (clapModule, clap);
        EXPECT_GT (throughClap.getSize(), 100000u);
        EXPECT_TRUE (throughClap == render (vst3Bundle, vst3)) << "not on its frame";
        EXPECT_FALSE (throughClap == render (vst3Bundle, vst3FrameLate)) << "a later frame sounds the same";
    }
}

// A state saved through clap.state restores through the VST3 plug-in (as a preset's component
// state) with every value, and the VST3's state restores through clap.state the same way.
TEST_F (ClapHost, StatesCarryOverBetweenClapAndVst3)
{
    auto clap = load (clapModule);
    auto vst3 = load (vst3Bundle);
    ASSERT_NE (clap, nullptr);
    ASSERT_NE (vst3, nullptr);
    const auto defaults = valuesOf (*clap);
    EXPECT_EQ (defaults, valuesOf (*vst3));

    const std::pair<const char*, const char*> settings[] {
        { "mode", "Glimmet" }, { "time", "800" },       { "repeats", "0.7" },
        { "sync", "On" },      { "division", "1/4 T" }, { "direction", "Alternating" },
        { "age", "On" },       { "output", "-6" },      { "tempo", "87.5" },
    };

    for (const auto& [id, value] : settings)
        set (*clap, id, value);

    const auto changed = valuesOf (*clap);
    ASSERT_NE (changed, defaults);

    const auto vst3Preset = kelmsfold::host::presetOf (*vst3);
    const auto classId = kelmsfold::host::classIdOf (vst3Preset);
    ASSERT_EQ (classId.length(), 32) << "no VST3 preset";
    ASSERT_TRUE (
        kelmsfold::host::loadPreset (*vst3, kelmsfold::host::presetWithComponentState (classId, clapStateOf (*clap))));
    EXPECT_EQ (valuesOf (*vst3), changed) << "CLAP to VST3";

    // And back, into a new CLAP instance, from the VST3's own save.
    set (*vst3, "mix", "0.9");
    handOver (*vst3);
    const auto saved = kelmsfold::host::presetOf (*vst3);
    const auto vst3Values = valuesOf (*vst3);
    auto second = load (clapModule);
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (kelmsfold::host::loadPreset (*second, saved));
    EXPECT_EQ (valuesOf (*second), vst3Values) << "VST3 to CLAP";
    EXPECT_EQ (parameter (*second, "mix").getCurrentValueAsText(), "0.900");
}

// Damaged and crafted component states through clap.state: each hostile one is refused (load
// returns false) and leaves the state as it was; the well-formed ones within the limits are taken.
TEST_F (ClapHost, HostileStatesAreRefusedAndChangeNothing)
{
    auto plugin = load (clapModule);
    ASSERT_NE (plugin, nullptr);
    set (*plugin, "time", "900");
    set (*plugin, "mix", "0.6");
    const auto kept = clapStateOf (*plugin);
    const auto keptValues = valuesOf (*plugin);

    for (const size_t bytes : { size_t { 1 } << 10, size_t { 1000000 } })
    {
        for (const auto& hostile : hostile_states::hostileStates (bytes))
        {
            SCOPED_TRACE (testing::Message() << hostile.shape << ", " << hostile.text.size() << " bytes");
            ASSERT_TRUE (kelmsfold::host::restoreClapState (*plugin, kept));
            const auto taken = kelmsfold::host::restoreClapState (*plugin, hostile_states::blockOf (hostile.text));
            EXPECT_EQ (taken, hostile.taken);
            auto values = valuesOf (*plugin);
            EXPECT_EQ (values["mix"], keptValues.at ("mix")) << "named by no block";

            if (hostile.taken)
                EXPECT_EQ (values["time"], "700");
            else
                EXPECT_TRUE (clapStateOf (*plugin) == kept) << "a refused state changed the plug-in";
        }
    }

    // Bytes that are no saved state at all, and none, over the kept state (the table's last
    // block may have been taken).
    ASSERT_TRUE (kelmsfold::host::restoreClapState (*plugin, kept));

    for (const auto& junk : { juce::MemoryBlock(), juce::MemoryBlock ("VC2!\xff\xff\xff\x7f", 8) })
    {
        EXPECT_FALSE (kelmsfold::host::restoreClapState (*plugin, junk));
        EXPECT_TRUE (clapStateOf (*plugin) == kept);
    }
}

// --save-preset through the CLAP module writes the .vstpreset the VST3 path writes: the same
// processor class, and as component state the plug-in's own state bytes (the VST3 wrapper appends
// its private data to them). A preset saved through either format renders through the other as
// the one saved there does.
TEST_F (ClapHost, PresetsSavedThroughEitherFormatRenderThroughTheOther)
{
    const juce::StringArray settings { "--set",       "mode=Glimmet", "--set",  "time=640", "--set",
                                       "repeats=0.8", "--set",        "age=On", "--set",    "direction=Reverse" };
    const auto save = [&settings] (const juce::File& plugin, const juce::File& preset)
    {
        juce::StringArray command { "--plugin", plugin.getFullPathName(), "--save-preset", preset.getFullPathName() };
        command.addArray (settings);
        const auto result = render_tool::run (command);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock bytes;
        EXPECT_TRUE (preset.loadFileAsData (bytes)) << preset.getFullPathName();
        return bytes;
    };
    const auto savedThroughClap = folder.getChildFile ("clap.vstpreset");
    const auto savedThroughVst3 = folder.getChildFile ("vst3.vstpreset");
    const auto clapPreset = save (clapModule, savedThroughClap);
    const auto vst3Preset = save (vst3Bundle, savedThroughVst3);

    ASSERT_EQ (kelmsfold::host::classIdOf (clapPreset).length(), 32) << "no VST3 preset";
    EXPECT_EQ (kelmsfold::host::classIdOf (clapPreset), kelmsfold::host::classIdOf (vst3Preset));
    const auto clapState = kelmsfold::host::componentStateOf (clapPreset);
    const auto vst3State = kelmsfold::host::componentStateOf (vst3Preset);
    ASSERT_TRUE (clapState.has_value() && vst3State.has_value());
    ASSERT_GT (clapState->getSize(), 100u);
    ASSERT_GE (vst3State->getSize(), clapState->getSize());
    EXPECT_EQ (std::memcmp (vst3State->getData(), clapState->getData(), clapState->getSize()), 0)
        << "the plug-in's state bytes differ between the formats";

    const juce::StringArray demo { "--demo", "--tail", "3" };
    const auto renderWith = [this, &demo] (const juce::File& plugin, const juce::File& preset)
    {
        auto arguments = demo;
        arguments.addArray ({ "--preset", preset.getFullPathName() });
        return render (plugin, arguments);
    };
    const auto defaults = render (vst3Bundle, demo);

    for (const auto& plugin : { vst3Bundle, clapModule })
    {
        SCOPED_TRACE (plugin.getFileName());
        const auto ownPreset = renderWith (plugin, plugin == clapModule ? savedThroughClap : savedThroughVst3);
        const auto otherPreset = renderWith (plugin, plugin == clapModule ? savedThroughVst3 : savedThroughClap);
        EXPECT_GT (ownPreset.getSize(), 100000u);
        EXPECT_FALSE (ownPreset == defaults) << "the preset holds the defaults";
        EXPECT_TRUE (otherPreset == ownPreset) << "the other format's preset renders differently";
    }
}

// The tool finds a CLAP module in the CLAP folders: KelmsfoldDelays in CLAP form with --format
// clap, from a tool away from the build, and a module that --plugin names by its file name alone,
// in a folder of CLAP_PATH or below one. Either loads what the module's own path loads.
TEST_F (ClapHost, TheToolFindsModulesInTheClapFolders)
{
    if (juce::File ("/usr/lib/clap/KelmsfoldDelays.clap").exists()
        || juce::File ("/usr/local/lib/clap/KelmsfoldDelays.clap").exists())
        GTEST_SKIP() << "KelmsfoldDelays is installed for every user of this machine";

    const auto home = folder.getChildFile ("home");
    const auto clapPath = folder.getChildFile ("clap-path");
    const auto elsewhere = folder.getChildFile ("elsewhere");
    const auto tool = folder.getChildFile ("bin/kelmsfold-render");
    ASSERT_TRUE (home.getChildFile (".clap").createDirectory() && elsewhere.createDirectory()
                 && clapPath.getChildFile ("Maker").createDirectory() && tool.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (KELMSFOLD_RENDER_TOOL).copyFileTo (tool) && tool.setExecutePermission (true));

    // In the working folder, with HOME and CLAP_PATH as given.
    const auto runIn =
        [&] (const juce::File& toolFile, const juce::String& clapPathValue, const juce::StringArray& arguments)
    {
        juce::StringArray command { "/usr/bin/env",
                                    "-C",
                                    elsewhere.getFullPathName(),
                                    "HOME=" + home.getFullPathName(),
                                    "CLAP_PATH=" + clapPathValue,
                                    toolFile.getFullPathName() };
        command.addArray (arguments);
        return render_tool::runCommand (command);
    };
    const auto expected = render_tool::run ({ "--plugin", clapModule.getFullPathName(), "--list-parameters" });
    ASSERT_EQ (expected.exitCode, 0) << expected.output;

    const auto noneYet = runIn (tool, "", { "--format", "clap", "--list-parameters" });
    EXPECT_EQ (noneYet.exitCode, 1);
    EXPECT_TRUE (noneYet.output.contains (
        "no KelmsfoldDelays.clap found (looked in " + tool.getParentDirectory().getFullPathName() + ", "
        + folder.getChildFile ("lib/clap").getFullPathName() + ", " + home.getChildFile (".clap").getFullPathName()
        + ", /usr/lib/clap, /usr/local/lib/clap)"))
        << noneYet.output;

    ASSERT_TRUE (clapModule.createSymbolicLink (home.getChildFile (".clap/KelmsfoldDelays.clap"), true));
    const auto inHome = runIn (tool, "", { "--format", "clap", "--list-parameters" });
    EXPECT_EQ (inHome.exitCode, 0) << inHome.output;
    EXPECT_EQ (inHome.output, expected.output);

    // By name: below a CLAP_PATH folder, which comes before ~/.clap; none there is an error naming
    // the folders.
    const auto renamed = clapPath.getChildFile ("Maker/Renamed.clap");
    const auto missing = runIn (tool, clapPath.getFullPathName(), { "--plugin", "Renamed.clap", "--list-parameters" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.output.contains (
        "no Renamed.clap found in the CLAP folders (looked in " + clapPath.getFullPathName() + ", "
        + home.getChildFile (".clap").getFullPathName() + ", /usr/lib/clap, /usr/local/lib/clap)"))
        << missing.output;

    ASSERT_TRUE (clapModule.createSymbolicLink (renamed, true));
    const auto byName = runIn (tool, clapPath.getFullPathName(), { "--plugin", "Renamed.clap", "--list-parameters" });
    EXPECT_EQ (byName.exitCode, 0) << byName.output;
    EXPECT_EQ (byName.output, expected.output);

    // A name with a folder is a path, as for every other bundle.
    const auto withFolder =
        runIn (tool, clapPath.getFullPathName(), { "--plugin", "./Renamed.clap", "--list-parameters" });
    EXPECT_EQ (withFolder.exitCode, 1) << withFolder.output;
}

// An --at change in the render's last block lands on its frame through CLAP, so the tool does not
// warn that it has no effect, as it does for the VST3, which takes changes at block starts only.
TEST_F (ClapHost, AChangeInTheLastBlockIsNotWarnedAboutThroughClap)
{
    const juce::StringArray plain { "--demo", "--tail", "1" };
    const auto length =
        render_tool::run ({ "--plugin", vst3Bundle.getFullPathName(), "--output",
                            folder.getChildFile ("length.wav").getFullPathName(), "--demo", "--tail", "1" });
    ASSERT_EQ (length.exitCode, 0) << length.output;
    const auto frames = length.output.fromFirstOccurrenceOf ("channels, ", false, false)
                            .upToFirstOccurrenceOf (" frames", false, false);
    ASSERT_GT (frames.getLargeIntValue(), 48000);
    auto late = plain;
    late.addArray ({ "--at", secondsOf (frames.getLargeIntValue() - 100) + ":output=-24" });

    for (const auto& plugin : { vst3Bundle, clapModule })
    {
        SCOPED_TRACE (plugin.getFileName());
        const auto output = folder.getChildFile ("late.wav");
        juce::StringArray command { "--plugin", plugin.getFullPathName(), "--output", output.getFullPathName() };
        command.addArray (late);
        const auto result = render_tool::run (command);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.contains ("falls in the last block of the render"), plugin == vst3Bundle)
            << result.output;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (output.loadFileAsData (bytes));
        EXPECT_EQ (bytes == render (plugin, plain), plugin == vst3Bundle) << "whether the change was heard";
    }
}
