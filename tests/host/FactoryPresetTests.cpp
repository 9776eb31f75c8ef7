// The factory presets as a DAW's preset browser meets them: each file loaded into the built bundle
// through the VST3 interfaces sets what its line in presets/factory-presets.txt says and leaves the
// rest at their defaults, and the demo renders of the three modes' first presets plainly differ.

#include "tests/support/FloatWav.h"
#include "tests/support/RenderToolRun.h"
#include "tools/host/PluginHost.h"
#include "tools/render/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
const juce::File bundle { KELMSFOLD_TEST_BUNDLE };
const juce::File presetTable { KELMSFOLD_PRESET_TABLE };
const juce::File presetFolder { KELMSFOLD_PRESET_DIR };

struct FactoryPreset
{
    juce::String name;
    std::map<juce::String, juce::String> values; // ID -> value as typed in the table
};

std::vector<FactoryPreset> readTable()
{
    std::vector<FactoryPreset> presets;
    juce::StringArray lines;
    lines.addLines (presetTable.loadFileAsString());

    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || ! line.contains ("|"))
            continue;

        FactoryPreset preset { line.upToFirstOccurrenceOf ("|", false, false).trim(), {} };

        for (const auto& setting :
             juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("|", false, false), ",", ""))
            preset.values[setting.upToFirstOccurrenceOf ("=", false, false).trim()] =
                setting.fromFirstOccurrenceOf ("=", false, false).trim();

        presets.push_back (preset);
    }

    return presets;
}

juce::File fileOf (const FactoryPreset& preset) { return presetFolder.getChildFile (preset.name + ".vstpreset"); }

// What the host shows for a value typed in the table: a choice or switch shows its item exactly as
// typed ("1 bar" is not "1 beat"), a continuous parameter its number without the unit ("420ms" is
// shown as "420").
bool showsAsTyped (const juce::AudioProcessorParameter& parameter, const juce::String& typed)
{
    const auto shown = parameter.getCurrentValueAsText();

    if (parameter.isDiscrete())
        return shown == typed;

    const auto number = typed.retainCharacters ("-+.0123456789");
    return number.isNotEmpty() && std::abs (shown.getDoubleValue() - number.getDoubleValue()) < 0.0005;
}
} // namespace

TEST (FactoryPresets, EachSetsItsLineThroughTheVst3PathAndLeavesTheRestAtDefaults)
{
    const auto presets = readTable();
    ASSERT_GE (presets.size(), 6u) << "a few presets per mode";

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        auto loaded = kelmsfold::host::loadVst3 (bundle, 48000.0, 512);
        ASSERT_TRUE (loaded.ok()) << loaded.error;
        auto& plugin = loaded.instance;

        juce::MemoryBlock data;
        ASSERT_TRUE (fileOf (preset).loadFileAsData (data)) << fileOf (preset).getFullPathName();
        ASSERT_TRUE (kelmsfold::host::loadPreset (*plugin, data));

        for (auto* parameter : plugin->getParameters())
        {
            const auto id = kelmsfold::render::parameterLabel (*parameter);
            const auto typed = preset.values.find (id);

            if (typed == preset.values.end())
                EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id << " keeps its default";
            else
                EXPECT_TRUE (showsAsTyped (*parameter, typed->second))
                    << id << " shows " << parameter->getCurrentValueAsText() << ", the table says " << typed->second;
        }
    }
}

TEST (FactoryPresets, TheDemoRendersOfTheThreeModesPlainlyDiffer)
{
    // The first preset of each mode is the demo's.
    std::map<juce::String, float_wav::Audio> renders;
    const auto folder = juce::File::createTempFile ("presets");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& preset : readTable())
    {
        const auto mode = preset.values.at ("mode");

        if (renders.count (mode) != 0)
            continue;

        const auto output = folder.getChildFile (mode + ".wav");
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (render_tool::toolWith ({ "--demo", "--preset", fileOf (preset).getFullPathName(),
                                                             "--tail", "4", "--output", output.getFullPathName() })));
        const auto said = process.readAllProcessOutput();
        ASSERT_EQ (process.getExitCode(), 0u) << said;
        auto audio = float_wav::read (output.getFullPathName().toStdString());
        ASSERT_TRUE (audio.has_value());
        renders[mode] = *audio;
    }

    ASSERT_EQ (renders.size(), 3u);

    // Difference against level, over both channels: at the default mix the modes differed by
    // about -20 dB; the presets' differ by a few dB, as different as two effects.
    const auto differenceDb = [] (const float_wav::Audio& a, const float_wav::Audio& b)
    {
        double difference = 0.0, level = 0.0;

        for (size_t channel = 0; channel < a.channels.size(); ++channel)
            for (size_t i = 0; i < std::min (a.channels[channel].size(), b.channels[channel].size()); ++i)
            {
                const double x = a.channels[channel][i], y = b.channels[channel][i];
                difference += (x - y) * (x - y);
                level += x * x;
            }

        return 10.0 * std::log10 (difference / level);
    };

    for (const auto& [first, second] : { std::pair { "Wispmark", "Swellrow" }, std::pair { "Wispmark", "Glimmet" },
                                         std::pair { "Swellrow", "Glimmet" } })
        EXPECT_GT (differenceDb (renders[first], renders[second]), -6.0) << first << " against " << second;

    folder.deleteRecursively();
}
