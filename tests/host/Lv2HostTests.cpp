// The LV2 bundle loaded through JUCE's LV2 hosting, as an LV2 host loads it, against the VST3
// bundle of the same build.

#include "processor/ParameterIds.h"
#include "tests/host/EditorRoundTrip.h"
#include "tests/support/AudioFileAccess.h"
#include "tests/support/FormatComparisons.h"
#include "tests/support/RenderToolRun.h"
#include "tests/support/TolerateXErrors.h"
#include "tools/host/Lv2SearchPath.h"
#include "tools/host/PluginHost.h"
#include "tools/render/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
const juce::File lv2Bundle { KELMSFOLD_LV2_BUNDLE };
const juce::File vst3Bundle { KELMSFOLD_TEST_BUNDLE };

// A plain number at the start of a parameter's text ("375 ms" gives 375).
double numberIn (const juce::String& text) { return text.getDoubleValue(); }

// HOME pointed at an empty folder for one test: LV2 hosts look in ~/.lv2 first, and a copy of the
// plug-in a developer installed there must not stand in for the build's.
class Lv2Host : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (lv2Bundle.getChildFile ("manifest.ttl").existsAsFile()) << lv2Bundle.getFullPathName();
        home = juce::File::createTempFile ("lv2-home");
        ASSERT_TRUE (home.createDirectory());
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        if (const auto* lv2Path = std::getenv ("LV2_PATH"))
            previousLv2Path = lv2Path;
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);

        if (previousLv2Path.has_value())
            setenv ("LV2_PATH", previousLv2Path->c_str(), 1);
        else
            unsetenv ("LV2_PATH");

        home.deleteRecursively();
    }

    static std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle)
    {
        auto loaded = kelmsfold::host::loadPlugin (bundle, 48000.0, 512);
        EXPECT_TRUE (loaded.ok()) << loaded.error;
        return std::move (loaded.instance);
    }

    // The bytes kelmsfold-render writes with the bundle and the arguments (empty if it fails), and
    // what it printed.
    juce::MemoryBlock render (const juce::File& bundle, const juce::StringArray& arguments,
                              juce::String* printed = nullptr) const
    {
        const auto output = home.getChildFile ("out.wav");
        juce::StringArray command { "--plugin", bundle.getFullPathName(), "--output", output.getFullPathName() };
        command.addArray (arguments);
        const auto result = render_tool::run (command);
        EXPECT_EQ (result.exitCode, 0) << result.output;

        if (printed != nullptr)
            *printed = result.output;

        juce::MemoryBlock bytes;

        if (result.exitCode == 0)
        {
            EXPECT_TRUE (output.loadFileAsData (bytes));
        }

        return bytes;
    }

    juce::File home;
    juce::String previousHome;
    std::optional<std::string> previousLv2Path;
};
} // namespace

// The sixteen parameters as the LV2 host sees them: the VST3 names, choices in order, and the
// same ends and default as numbers (LV2 carries plain values, VST3 normalised ones).
TEST_F (Lv2Host, ParametersAreTheVst3Ones)
{
    auto lv2 = load (lv2Bundle);
    auto vst3 = load (vst3Bundle);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);
    EXPECT_EQ (lv2->getPluginDescription().pluginFormatName, "LV2");
    EXPECT_EQ (lv2->getPluginDescription().fileOrIdentifier, KELMSFOLD_LV2_URI);
    EXPECT_EQ (lv2->getName(), "KelmsfoldDelays");
    EXPECT_TRUE (kelmsfold::render::isKelmsfoldDelays (*lv2));

    for (const auto* id : ParameterIds::all)
    {
        SCOPED_TRACE (id);
        const juce::String pid (id);
        auto* fromLv2 = pid == "bypass" ? lv2->getBypassParameter() : kelmsfold::render::findParameter (*lv2, pid);
        auto* fromVst3 = kelmsfold::render::findParameter (*vst3, pid);
        ASSERT_NE (fromLv2, nullptr);
        ASSERT_NE (fromVst3, nullptr);
        EXPECT_EQ (kelmsfold::render::findParameter (*lv2, pid), fromLv2) << "found by its ID";
        EXPECT_EQ (fromLv2->getName (1024), fromVst3->getName (1024));

        const auto choices = kelmsfold::render::choicesOf (*fromVst3);
        EXPECT_EQ (kelmsfold::render::choicesOf (*fromLv2), choices);

        if (choices.isEmpty())
        {
            for (const auto end : { 0.0f, 1.0f })
                EXPECT_NEAR (numberIn (fromLv2->getText (end, 1024)), numberIn (fromVst3->getText (end, 1024)), 1e-4);

            EXPECT_NEAR (numberIn (fromLv2->getText (fromLv2->getDefaultValue(), 1024)),
                         numberIn (fromVst3->getText (fromVst3->getDefaultValue(), 1024)), 1e-4);
        }
        else
        {
            EXPECT_EQ (fromLv2->getText (fromLv2->getDefaultValue(), 1024),
                       fromVst3->getText (fromVst3->getDefaultValue(), 1024));
        }
    }
}

// Renders through each format, with values set before the start and changed while it plays: the
// same bytes. (LV2's wrapper prepares the plug-in before the host sets its values, where a VST3
// host sets them first; both start on them.)
TEST_F (Lv2Host, RendersAreTheVst3RendersBitForBit)
{
    for (const auto& c : format_comparisons::cases())
    {
        SCOPED_TRACE (c.name);
        juce::StringArray arguments { "--demo", "--tail", "3" };
        arguments.addArray (c.options);
        const auto throughLv2 = render (lv2Bundle, arguments);
        EXPECT_GT (throughLv2.getSize(), 100000u);
        EXPECT_TRUE (throughLv2 == render (vst3Bundle, arguments)) << "the LV2 render differs from the VST3 one";
    }
}

// A mono input: the VST3 plug-in takes it in its mono layout; the LV2 plug-in has only stereo, so
// the tool feeds it both inputs and writes the mean of its outputs, which is what the plug-in
// does with mono itself. The same bytes.
TEST_F (Lv2Host, MonoRendersAreTheVst3MonoRendersBitForBit)
{
    juce::AudioBuffer<float> noise (1, 24000);
    juce::Random random (22);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, i % 6000 < 1200 ? random.nextFloat() - 0.5f : 0.0f);

    const auto input = home.getChildFile ("mono.wav");
    ASSERT_TRUE (audio_file_access::writeFloatWav (input, noise, 48000.0).ok());

    const juce::StringArray cases[] {
        {},
        { "--set", "mode=Swellrow", "--set", "spread=1", "--set", "mix=0.9", "--at", "0.3:direction=Reverse", "--at",
          "0.6:time=120" },
    };

    for (const auto& options : cases)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        juce::StringArray arguments { "--input", input.getFullPathName(), "--tail", "2" };
        arguments.addArray (options);
        juce::String printed[2];
        const auto throughLv2 = render (lv2Bundle, arguments, &printed[0]);
        const auto throughVst3 = render (vst3Bundle, arguments, &printed[1]);
        EXPECT_GT (throughLv2.getSize(), 100000u);
        EXPECT_TRUE (throughLv2 == throughVst3) << "the LV2 render differs from the VST3 one";

        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (printed[i].contains ("(1 channel, ")) << printed[i];
            EXPECT_EQ (printed[i].contains ("the plug-in takes no mono audio"), i == 0) << printed[i];
        }
    }
}

// A VST3 project's values carried over to LV2, as a user moving a session would: each factory
// preset, restored through VST3, and its sixteen values set through LV2 render the same bytes.
TEST_F (Lv2Host, AVst3ProjectsValuesCarriedOverRenderTheSame)
{
    const auto presets = juce::File (KELMSFOLD_PRESET_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_FALSE (presets.isEmpty()) << KELMSFOLD_PRESET_DIR;

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.getFileName());
        auto vst3 = load (vst3Bundle);
        ASSERT_NE (vst3, nullptr);
        juce::MemoryBlock presetBytes;
        ASSERT_TRUE (preset.loadFileAsData (presetBytes));
        ASSERT_TRUE (kelmsfold::host::loadPreset (*vst3, presetBytes));

        juce::StringArray carried;

        for (const auto* id : ParameterIds::all)
        {
            auto* parameter = kelmsfold::render::findParameter (*vst3, id);
            ASSERT_NE (parameter, nullptr) << id;
            carried.addArray ({ "--set", juce::String (id) + "=" + parameter->getCurrentValueAsText() });
        }

        juce::StringArray throughLv2 { "--demo", "--tail", "3", "--host-bpm", "104" };
        auto throughVst3 = throughLv2;
        throughLv2.addArray (carried);
        throughVst3.addArray ({ "--preset", preset.getFullPathName() });
        const auto expected = render (vst3Bundle, throughVst3);
        EXPECT_GT (expected.getSize(), 100000u);
        EXPECT_TRUE (render (lv2Bundle, throughLv2) == expected) << "the LV2 render differs from the VST3 one";
    }
}

// The factory presets' names, in the preset table's order.
juce::StringArray factoryPresetNames()
{
    juce::StringArray lines, names;
    lines.addLines (juce::File (KELMSFOLD_PRESET_TABLE).loadFileAsString());

    for (const auto& line : lines)
        if (! line.startsWith ("#") && line.contains ("|"))
            names.add (line.upToFirstOccurrenceOf ("|", false, false).trim());

    return names;
}

// The text of the first <...:StateString> "..." in a Turtle text, after the first occurrence of from.
juce::String stateStringIn (const juce::String& turtle, const juce::String& from = {})
{
    const auto rest = turtle.fromFirstOccurrenceOf (from, false, false);
    return rest.fromFirstOccurrenceOf (juce::String (KELMSFOLD_LV2_URI) + ":StateString> \"", false, false)
        .upToFirstOccurrenceOf ("\"", false, false);
}

// Each factory preset, picked by label (and one by URI) in the LV2 host, renders the bytes its
// .vstpreset renders through VST3.
TEST_F (Lv2Host, FactoryPresetsRenderAsTheirVst3Presets)
{
    const auto names = factoryPresetNames();
    ASSERT_EQ (names.size(), 9);

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        const auto vst3Preset = juce::File (KELMSFOLD_PRESET_DIR).getChildFile (name + ".vstpreset");
        const juce::StringArray arguments { "--demo", "--tail", "3", "--host-bpm", "104" };
        auto throughVst3 = arguments, throughLv2 = arguments;
        throughVst3.addArray ({ "--preset", vst3Preset.getFullPathName() });
        throughLv2.addArray ({ "--preset", name });
        const auto expected = render (vst3Bundle, throughVst3);
        ASSERT_GT (expected.getSize(), 100000u);
        EXPECT_TRUE (render (lv2Bundle, throughLv2) == expected) << "the LV2 preset renders otherwise";
    }

    // Its URI, as hosts keep it in their sessions.
    const auto expected = render (
        vst3Bundle,
        { "--demo", "--tail", "3", "--preset",
          juce::File (KELMSFOLD_PRESET_DIR).getChildFile ("Swellrow Reverse Waves.vstpreset").getFullPathName() });
    EXPECT_TRUE (render (lv2Bundle,
                         { "--demo", "--tail", "3", "--preset",
                           juce::String (KELMSFOLD_LV2_URI) + "/presets/swellrow-reverse-waves" })
                 == expected);
}

// JUCE's LV2 hosting lists the nine presets as programs, by label; each one restored through it
// is saved again by the plug-in's LV2 wrapper as the very StateString the preset holds: the
// presets are what JUCE's wrapper itself writes.
TEST_F (Lv2Host, FactoryPresetsAreTheStateJucesWrapperSaves)
{
    const auto presets = lv2Bundle.getChildFile ("presets.ttl").loadFileAsString();
    auto plugin = load (lv2Bundle);
    ASSERT_NE (plugin, nullptr);

    juce::StringArray programs;

    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));

    auto names = factoryPresetNames();
    programs.sort (false);
    names.sort (false);
    EXPECT_EQ (programs, names);

    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        const auto name = plugin->getProgramName (i);
        SCOPED_TRACE (name.toStdString());
        plugin->setCurrentProgram (i);
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto savedState = stateStringIn (saved.toString());
        const auto presetState = stateStringIn (presets, "rdfs:label \"" + name + "\"");
        EXPECT_GT (presetState.length(), 500);
        EXPECT_EQ (savedState, presetState);
    }
}

// What --preset refuses for an LV2 plug-in: a name no preset has, and a label that two presets
// share (a user's preset saved under a factory preset's label, in ~/.lv2 as hosts save it), which
// its URI still picks.
TEST_F (Lv2Host, PresetNamesThatPickNoneOrTwoAreRefused)
{
    const auto userBundle = home.getChildFile (".lv2").getChildFile ("KelmsfoldDelays_Mine.lv2");
    ASSERT_TRUE (userBundle.createDirectory());
    const juce::String uri (KELMSFOLD_LV2_URI);
    // The factory preset "Glimmet Procession" again, as a file of its own that is the preset.
    const auto userPreset = userBundle.getChildFile ("mine.ttl");
    const auto factory = lv2Bundle.getChildFile ("presets.ttl").loadFileAsString();
    const auto block = factory.fromFirstOccurrenceOf ("<" + uri + "/presets/glimmet-procession>", false, false)
                           .upToFirstOccurrenceOf ("\n\n", false, false);
    ASSERT_TRUE (block.contains ("StateString"));
    ASSERT_TRUE (
        userPreset.replaceWithText (factory.upToFirstOccurrenceOf ("\n\n", true, false) + "<>" + block + "\n"));
    ASSERT_TRUE (userBundle.getChildFile ("manifest.ttl")
                     .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                       "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                       "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                       "<mine.ttl> a pset:Preset ; lv2:appliesTo <"
                                       + uri + "> ; rdfs:seeAlso <mine.ttl> .\n"));

    struct Case
    {
        const char* what;
        juce::String preset, error; // no error: it renders
    };

    const Case cases[] {
        { "a name no preset has", "Glimmet Processions",
          "kelmsfold-render: error: no LV2 preset of the plug-in has the URI or label 'Glimmet Processions' (its "
          "presets: Glimmet Alternating Sparks, Glimmet Procession, Glimmet Procession, Glimmet Three Lights, " },
        { "a label two presets have", "Glimmet Procession",
          "kelmsfold-render: error: several LV2 presets are labelled 'Glimmet Procession': give one's URI (" },
        { "the URI of one of them", uri + "/presets/glimmet-procession", {} },
        { "the user's preset by its URI", juce::URL (userPreset).toString (false), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = home.getChildFile ("out.wav");
        const auto result = render_tool::run ({ "--plugin", lv2Bundle.getFullPathName(), "--preset", c.preset, "--demo",
                                                "--tail", "0", "--output", output.getFullPathName() });
        EXPECT_EQ (result.exitCode, c.error.isEmpty() ? 0 : 1) << result.output;
        EXPECT_TRUE (result.output.startsWith (c.error)) << result.output;
        EXPECT_EQ (output.existsAsFile(), c.error.isEmpty());
        output.deleteFile();
    }
}

// What the host refuses: a folder that is no bundle, and a bundle that a copy in the hosts' own
// folders shadows (LV2 hosts would load that copy).
TEST_F (Lv2Host, RefusesNoBundleAndAShadowedOne)
{
    const auto empty = home.getChildFile ("Empty.lv2");
    ASSERT_TRUE (empty.createDirectory());
    const auto none = kelmsfold::host::loadPlugin (empty, 48000.0, 512);
    EXPECT_FALSE (none.ok());
    EXPECT_EQ (none.error, "not an LV2 bundle (no manifest.ttl): " + empty.getFullPathName());

    const auto copy = home.getChildFile (".lv2").getChildFile ("KelmsfoldDelays.lv2");
    ASSERT_TRUE (copy.createDirectory());
    ASSERT_TRUE (lv2Bundle.getChildFile ("manifest.ttl").copyFileTo (copy.getChildFile ("manifest.ttl")));
    const auto shadowed = kelmsfold::host::loadPlugin (lv2Bundle, 48000.0, 512);
    EXPECT_FALSE (shadowed.ok());
    EXPECT_TRUE (shadowed.error.contains (" from " + copy.getFullPathName() + ", not from ")) << shadowed.error;
}

// Copies of the bundle in two folders of LV2_PATH: hosts load the one in the folder they search
// first, so that copy renders and the other is refused, naming the copy that hosts load.
TEST_F (Lv2Host, OnlyACopyEarlierInTheHostsSearchShadowsABundle)
{
    const auto first = home.getChildFile ("first").getChildFile ("KelmsfoldDelays.lv2");
    const auto second = home.getChildFile ("second").getChildFile ("KelmsfoldDelays.lv2");

    for (const auto& copy : { first, second })
        ASSERT_TRUE (lv2Bundle.copyDirectoryTo (copy));

    const auto firstThenSecond = "~/first:" + second.getParentDirectory().getFullPathName();
    const auto secondThenFirst = second.getParentDirectory().getFullPathName() + ":~/first";

    struct Case
    {
        const char* what;
        juce::String lv2Path;
        juce::File bundle, shadowedBy; // none: it renders
    };

    const Case cases[] {
        { "the copy searched first", firstThenSecond, first, {} },
        { "the copy searched later", firstThenSecond, second, first },
        { "LV2_PATH's order, not the names'", secondThenFirst, first, second },
        { "the other copy searched first", secondThenFirst, second, {} },
        { "a bundle outside the search", firstThenSecond, lv2Bundle, first },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setenv ("LV2_PATH", c.lv2Path.toRawUTF8(), 1);
        const auto output = home.getChildFile ("out.wav");
        const auto result = render_tool::run (
            { "--plugin", c.bundle.getFullPathName(), "--demo", "--tail", "0", "--output", output.getFullPathName() });

        if (c.shadowedBy == juce::File())
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (output.existsAsFile());
        }
        else
        {
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: LV2 hosts load ")) << result.output;
            EXPECT_TRUE (result.output.contains (" from " + c.shadowedBy.getFullPathName() + ", not from "
                                                 + c.bundle.getFullPathName() + ": "))
                << result.output;
            EXPECT_FALSE (output.existsAsFile());
        }

        output.deleteFile();
    }
}

namespace
{
// A version as an LV2 bundle's data gives it: lv2:minorVersion, and lv2:microVersion unless it is
// left out.
struct Lv2Version
{
    int minor;
    std::optional<int> micro;
};

// A copy of the built bundle with another version, in the data file where JUCE writes it.
testing::AssertionResult placeCopy (const juce::File& copy, const Lv2Version& version)
{
    if (! lv2Bundle.copyDirectoryTo (copy))
        return testing::AssertionFailure() << "cannot copy the bundle to " << copy.getFullPathName();

    const auto data = copy.getChildFile ("dsp.ttl");
    juce::StringArray lines;
    lines.addLines (data.loadFileAsString());
    juce::StringArray written;
    int versionLines = 0;

    for (const auto& line : lines)
    {
        const auto statement = line.trim();

        if (statement.startsWith ("lv2:minorVersion ") || statement.startsWith ("lv2:microVersion "))
        {
            ++versionLines;

            if (statement.startsWith ("lv2:minorVersion "))
                written.add ("\tlv2:minorVersion " + juce::String (version.minor) + " ;");
            else if (version.micro.has_value())
                written.add ("\tlv2:microVersion " + juce::String (*version.micro) + " ;");
        }
        else
        {
            written.add (line);
        }
    }

    if (versionLines != 2)
        return testing::AssertionFailure() << "no minor and micro version in " << data.getFullPathName();

    if (! data.replaceWithText (written.joinIntoString ("\n") + "\n"))
        return testing::AssertionFailure() << "cannot write " << data.getFullPathName();

    return testing::AssertionSuccess();
}

// The bundle that lilv's own lv2info loads the plug-in from, on this process's LV2_PATH and HOME.
juce::File bundleLv2InfoLoads()
{
    const auto result = render_tool::runCommand ({ "lv2info", KELMSFOLD_LV2_URI });

    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.trim().startsWith ("Bundle:"))
            return juce::URL (line.fromFirstOccurrenceOf ("Bundle:", false, false).trim()).getLocalFile();

    return {};
}
} // namespace

// Copies of the bundle with other versions: lilv, and so every LV2 host, takes the newest copy
// wherever the search meets it (an old one in ~/.lv2 beside a newer one in /usr/lib/lv2, say), and
// the first met of equal ones. The tool renders that copy and refuses the others, naming it. JUCE's
// LV2 hosting also reads ~/.lv2, before the bundle's folder, with the same rule. Which copy the
// hosts take is lilv's own lv2info's answer, so the table is lilv's rule, not a reading of it.
TEST_F (Lv2Host, HostsTakeTheNewestCopyWhateverTheSearchOrder)
{
    const auto a = home.getChildFile ("a").getChildFile ("KelmsfoldDelays.lv2");
    const auto b = home.getChildFile ("b").getChildFile ("KelmsfoldDelays.lv2");
    const auto juceOwn = home.getChildFile (".lv2").getChildFile ("KelmsfoldDelays.lv2");
    using Copy = std::optional<Lv2Version>; // none: no copy there

    struct Case
    {
        const char* what;
        Copy inA, inB, inJuceOwn;
        juce::String lv2Path;
        juce::File hostsLoad, juceLoads;
    };

    const Case cases[] {
        { "a newer copy searched later", Lv2Version { 1, 3 }, Lv2Version { 1, 4 }, {}, "~/a:~/b", b, b },
        { "a newer copy searched first", Lv2Version { 1, 4 }, Lv2Version { 1, 3 }, {}, "~/a:~/b", a, a },
        { "the minor version outweighs the micro", Lv2Version { 1, 9 }, Lv2Version { 2, 0 }, {}, "~/a:~/b", b, b },
        { "equal versions: the copy searched first", Lv2Version { 1, 3 }, Lv2Version { 1, 3 }, {}, "~/b:~/a", b, b },
        { "no micro version: 0.0", Lv2Version { 5, std::nullopt }, Lv2Version { 0, 1 }, {}, "~/a:~/b", b, b },
        { "an older copy where only JUCE looks", {}, Lv2Version { 1, 3 }, Lv2Version { 1, 2 }, "~/b", b, b },
        { "a newer copy where only JUCE looks", {}, Lv2Version { 1, 3 }, Lv2Version { 1, 4 }, "~/b", b, juceOwn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<juce::File> copies;

        for (const auto& [copy, version] : { std::pair { a, c.inA }, { b, c.inB }, { juceOwn, c.inJuceOwn } })
        {
            ASSERT_TRUE (copy.deleteRecursively());

            if (version.has_value())
            {
                ASSERT_TRUE (placeCopy (copy, *version));
                copies.push_back (copy);
            }
        }

        setenv ("LV2_PATH", c.lv2Path.toRawUTF8(), 1);
        EXPECT_EQ (bundleLv2InfoLoads(), c.hostsLoad) << "lilv's lv2info";
        const auto output = home.getChildFile ("out.wav");

        for (const auto& copy : copies)
        {
            SCOPED_TRACE (copy.getFullPathName());
            const auto result = render_tool::run (
                { "--plugin", copy.getFullPathName(), "--demo", "--tail", "0", "--output", output.getFullPathName() });
            const auto [refuser, taken] = copy != c.hostsLoad
                ? std::pair { "LV2 hosts", c.hostsLoad }
                : std::pair { "this tool's LV2 hosting would", c.juceLoads };

            if (taken == copy)
            {
                EXPECT_EQ (result.exitCode, 0) << result.output;
                EXPECT_TRUE (output.existsAsFile());
            }
            else
            {
                EXPECT_EQ (result.exitCode, 1);
                EXPECT_TRUE (result.output.startsWith (juce::String ("kelmsfold-render: error: ") + refuser + " load "))
                    << result.output;
                EXPECT_TRUE (result.output.contains (" from " + taken.getFullPathName() + ", not from "
                                                     + copy.getFullPathName() + ": "))
                    << result.output;
                EXPECT_FALSE (output.existsAsFile());
            }

            output.deleteFile();
        }
    }
}

// The hosts' folders: LV2_PATH's in its order when it is set, else those Debian's lilv searches,
// whose second one is the multiarch folder of the architecture this runs on (what Debian 12's
// liblilv-0-0 holds: /usr/lib/x86_64-linux-gnu/lv2 in amd64's, /usr/lib/aarch64-linux-gnu/lv2 in
// arm64's), named here from the compiler's target, not from the build's setting the code reads.
TEST (Lv2SearchPath, IsLv2PathsOrTheDefaultOfDebiansLilv)
{
    const juce::File home ("/home/someone");
    const auto cwd = juce::File::getCurrentWorkingDirectory();

#if defined(__aarch64__)
    const juce::File multiarchFolder ("/usr/lib/aarch64-linux-gnu/lv2");
#elif defined(__x86_64__)
    const juce::File multiarchFolder ("/usr/lib/x86_64-linux-gnu/lv2");
#else
# error "which multiarch folder does Debian's lilv search on this architecture?"
#endif

    struct Case
    {
        std::optional<juce::String> lv2Path;
        std::vector<juce::File> folders;
    };

    const Case cases[] {
        { std::nullopt,
          { home.getChildFile (".lv2"), multiarchFolder, juce::File ("/usr/lib/lv2"),
            juce::File ("/usr/local/lib/lv2") } },
        // Set, it replaces the default, multiarch folder and all.
        { "/usr/lib/lv2", { juce::File ("/usr/lib/lv2") } },
        { "/opt/b:~/a", { juce::File ("/opt/b"), home.getChildFile ("a") } },
        { "~:plugins::/x/~y", { home, cwd.getChildFile ("plugins"), juce::File ("/x/~y") } },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lv2Path.value_or ("(unset)"));
        // As paths, which a failure prints.
        const auto paths = [] (const auto& files)
        {
            std::vector<std::string> names;
            names.reserve (static_cast<size_t> (std::distance (std::begin (files), std::end (files))));
            for (const auto& file : files)
                names.push_back (file.getFullPathName().toStdString());
            return names;
        };
        EXPECT_EQ (paths (kelmsfold::host::lv2SearchPath (c.lv2Path, home)), paths (c.folders));
    }
}

// A state saved through LV2's state interface carries every value into a second instance.
TEST_F (Lv2Host, StateCarriesTheValuesToASecondInstance)
{
    const std::pair<const char*, const char*> settings[] {
        { "mode", "Glimmet" }, { "time", "800" },       { "repeats", "0.7" },
        { "sync", "On" },      { "division", "1/4 T" }, { "direction", "Alternating" },
        { "age", "On" },       { "output", "-6" },
    };

    auto first = load (lv2Bundle);
    ASSERT_NE (first, nullptr);

    for (const auto& [id, value] : settings)
    {
        auto* parameter = kelmsfold::render::findParameter (*first, id);
        ASSERT_NE (parameter, nullptr) << id;
        const auto normalised = kelmsfold::render::normalisedValue (*first, *parameter, value);
        ASSERT_TRUE (normalised.ok()) << id;
        parameter->setValue (normalised.value());
    }

    // The host hands values over with the audio.
    first->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    first->processBlock (block, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    first->releaseResources();

    auto second = load (lv2Bundle);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    second->prepareToPlay (48000.0, 512);
    block.clear();
    second->processBlock (block, midi);

    for (const auto* id : ParameterIds::all)
    {
        auto* before = kelmsfold::render::findParameter (*first, id);
        auto* after = kelmsfold::render::findParameter (*second, id);
        ASSERT_TRUE (before != nullptr && after != nullptr) << id;
        EXPECT_EQ (after->getText (after->getValue(), 1024), before->getText (before->getValue(), 1024)) << id;
    }

    for (const auto& [id, value] : settings)
        EXPECT_EQ (kelmsfold::render::findParameter (*second, id)->getCurrentValueAsText(), value) << id;

    second->releaseResources();
}

// The editor, as an X11 UI embedded by the host, opens at its size and closes, twice.
TEST_F (Lv2Host, EditorOpensAtItsSizeAndCloses)
{
    // The host embeds the editor's X window in one of its own, as LV2 hosts on Linux do: without
    // an X display there is no window to embed it in (JUCE's embedding then crashes).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no X display to embed the editor in";

    tolerateXErrors();
    auto plugin = load (lv2Bundle);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    expectEditorOpensAtItsSizeAndCloses (*plugin);
}
