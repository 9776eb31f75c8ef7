#include "tools/render/ParameterValues.h"

#include "engine/ParameterTable.h"
#include "formats/clap/ParameterIdHash.h"
#include "processor/ParameterIds.h"
#include "tools/host/PluginHost.h"
#include "tools/render/RenderOptions.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelmsfold::render
{
namespace
{
// The ID a JUCE plug-in gives a VST3 host for a parameter ID string: its hash, top bit clear.
juce::String hostIdForIdString (const juce::String& id)
{
    return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
}

// JUCE's LV2 hosting names a plug-in's parameters by their property URIs, which JUCE's LV2
// wrapper makes from the plug-in's URI and the parameter's ID.
juce::String lv2HostIdFor (const juce::String& id) { return juce::String ("des:") + KELMSFOLD_LV2_URI + ":" + id; }

// A CLAP plug-in of this project names its parameters by the hash of their ID strings, which the
// tool's CLAP hosting gives as the parameter's ID.
juce::String clapHostIdFor (const juce::String& id)
{
    return juce::String (clap_layer::parameterIdOf (id.toStdString()));
}

juce::String hostIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;

    return {};
}

// A number as a person types it, with the parameter's unit or a near relative: "500ms" and
// "0.5s" for milliseconds, "-6dB", "120bpm", and "70%" for a parameter within 0 to 1.
std::optional<double> parseNumberWithUnit (const juce::String& text, const juce::String& unit, bool unitInterval)
{
    const auto trimmed = text.trim();

    if (const auto plain = parseNumber (trimmed))
        return plain;

    struct Suffix
    {
        juce::String text;
        double factor;
        bool applies;
    };

    const Suffix suffixes[] {
        { unit, 1.0, unit.isNotEmpty() },
        { "s", 1000.0, unit == "ms" },
        { "%", 0.01, unitInterval && unit.isEmpty() },
    };

    for (const auto& suffix : suffixes)
        if (suffix.applies && trimmed.endsWithIgnoreCase (suffix.text))
            if (const auto number = parseNumber (trimmed.dropLastCharacters (suffix.text.length())))
                return *number * suffix.factor;

    return std::nullopt;
}

// Item texts compared as people type them: without spaces, in any case ("1/8D" is "1/8 D").
bool sameItem (const juce::String& item, const juce::String& typed)
{
    return item.removeCharacters (" ").equalsIgnoreCase (typed.removeCharacters (" "));
}

// Edits from one name to another, a swap of two neighbouring letters counting as one ("tmie").
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto lower = [] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c); };
    const auto width = static_cast<size_t> (b.length()) + 1;
    std::vector<int> d ((static_cast<size_t> (a.length()) + 1) * width);
    const auto at = [&d, width] (int i, int j) -> int&
    { return d[static_cast<size_t> (i) * width + static_cast<size_t> (j)]; };

    for (int i = 0; i <= a.length(); ++i)
        at (i, 0) = i;

    for (int j = 0; j <= b.length(); ++j)
        at (0, j) = j;

    for (int i = 1; i <= a.length(); ++i)
    {
        for (int j = 1; j <= b.length(); ++j)
        {
            const auto cost = lower (a[i - 1]) == lower (b[j - 1]) ? 0 : 1;
            at (i, j) = std::min ({ at (i - 1, j) + 1, at (i, j - 1) + 1, at (i - 1, j - 1) + cost });

            if (i > 1 && j > 1 && lower (a[i - 1]) == lower (b[j - 2]) && lower (a[i - 2]) == lower (b[j - 1]))
                at (i, j) = std::min (at (i, j), at (i - 2, j - 2) + 1);
        }
    }

    return at (a.length(), b.length());
}

std::optional<bool> parseSwitch (const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();

    if (lower == "on" || lower == "true" || lower == "1")
        return true;

    if (lower == "off" || lower == "false" || lower == "0")
        return false;

    return std::nullopt;
}

// JUCE's VST3 wrapper makes the processor's class ID from two fixed words and the maker's and
// plug-in's codes.
std::array<juce::uint32, 4> processorClassWords()
{
    const auto code = [] (const char* text)
    { return juce::ByteOrder::bigEndianInt (reinterpret_cast<const juce::uint8*> (text)); };
    return { 0xABCDEF01u, 0x9182FAEBu, code (KELMSFOLD_MANUFACTURER_CODE), code (KELMSFOLD_PLUGIN_CODE) };
}
} // namespace

juce::String kelmsfoldProcessorClassId()
{
    juce::String id;

    for (const auto word : processorClassWords())
        id << juce::String::toHexString (static_cast<juce::int64> (word)).paddedLeft ('0', 8).toUpperCase();

    return id;
}

bool isKelmsfoldDelays (const juce::AudioProcessor& plugin)
{
    const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);

    if (instance == nullptr)
        return false;

    // JUCE's LV2 hosting identifies a plug-in by its URI.
    if (host::isHostedLv2 (*instance))
        return instance->getPluginDescription().fileOrIdentifier == KELMSFOLD_LV2_URI;

    // The tool's CLAP hosting identifies a plug-in by a hash of its CLAP ID.
    if (instance->getPluginDescription().pluginFormatName == "CLAP")
        return instance->getPluginDescription().uniqueId == juce::String (KELMSFOLD_CLAP_ID).hashCode();

    // JUCE's VST3 hosting identifies a class by a hash of its ID's four words.
    juce::uint32 hash = 0;

    for (const auto word : processorClassWords())
        hash = hash * 31u + word;

    const auto description = instance->getPluginDescription();
    return description.pluginFormatName == "VST3" && static_cast<juce::uint32> (description.uniqueId) == hash;
}

juce::String unitOf (const juce::AudioProcessor& plugin, const juce::AudioProcessorParameter& parameter)
{
    if (isKelmsfoldDelays (plugin))
    {
        const auto label = parameterLabel (parameter);

        for (const auto& spec : parameterTable)
            if (label == spec.id)
                return spec.unit;
    }

    return parameter.getLabel().trim();
}

juce::StringArray choicesOf (const juce::AudioProcessorParameter& parameter)
{
    const auto steps = parameter.getNumSteps();

    if (! parameter.isDiscrete() || steps < 2 || steps > maximumChoices)
        return {};

    // The plug-in's own list where it gives one of every step, else its text for each step.
    auto items = parameter.getAllValueStrings();

    if (items.size() == steps)
        return items;

    items.clear();

    for (int i = 0; i < steps; ++i)
        items.add (parameter.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 1024));

    return items;
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    const auto& parameters = plugin.getParameters();
    const auto hashed = hostIdForIdString (idOrName);

    // LV2 hosts bypass a plug-in through its "enabled" port, which JUCE's LV2 wrapper hands on to
    // the plug-in's own bypass parameter at every block: the port is the one to set.
    if (idOrName == ParameterIds::bypass && host::isHostedLv2 (plugin) && isKelmsfoldDelays (plugin)
        && plugin.getBypassParameter() != nullptr)
        return plugin.getBypassParameter();

    for (const auto& wanted : { idOrName, hashed, lv2HostIdFor (idOrName), clapHostIdFor (idOrName) })
        for (auto* parameter : parameters)
            if (hostIdOf (*parameter) == wanted)
                return parameter;

    for (auto* parameter : parameters)
        if (parameter->getName (1024).equalsIgnoreCase (idOrName))
            return parameter;

    return nullptr;
}

juce::StringArray closestParameters (juce::AudioProcessor& plugin, const juce::String& typed)
{
    // Near misses only, a typo or two away, and of those the nearest.
    auto nearest = std::max (2, typed.length() / 3);
    juce::StringArray closest;

    for (auto* parameter : plugin.getParameters())
    {
        const auto label = parameterLabel (*parameter);
        const auto distance = editDistance (typed, label);

        if (distance < nearest)
            closest.clear();

        if (distance <= nearest)
        {
            nearest = distance;
            closest.add (label);
        }
    }

    return closest;
}

juce::String parameterLabel (const juce::AudioProcessorParameter& parameter)
{
    const auto hostId = hostIdOf (parameter);

    for (const auto* id : ParameterIds::all)
        if (hostId == id || hostId == hostIdForIdString (id) || hostId == lv2HostIdFor (id)
            || hostId == clapHostIdFor (id))
            return id;

    return parameter.getName (1024);
}

Result<float> normalisedValue (const juce::AudioProcessor& plugin, const juce::AudioProcessorParameter& parameter,
                               const juce::String& valueText)
{
    const auto name = parameterLabel (parameter);
    const auto steps = parameter.getNumSteps();

    if (parameter.isDiscrete() && steps >= 2 && steps <= maximumChoices)
    {
        const auto toNormalised = [steps] (int index)
        { return static_cast<float> (index) / static_cast<float> (steps - 1); };

        const auto items = choicesOf (parameter);

        for (int i = 0; i < items.size(); ++i)
            if (sameItem (items[i], valueText))
                return toNormalised (i);

        if (steps == 2)
            if (const auto on = parseSwitch (valueText))
                return *on ? 1.0f : 0.0f;

        if (const auto index = parseNumber (valueText))
        {
            if (*index >= 0.0 && *index < steps && ! (*index > std::floor (*index)))
                return toNormalised (static_cast<int> (*index));

            return badUsageProblem ("value " + valueText + " for " + name + " is out of range (0 to "
                                    + juce::String (steps - 1) + ")");
        }

        return badUsageProblem ("value '" + valueText + "' for " + name
                                + " is not one of: " + items.joinIntoString (", "));
    }

    // The range as the plug-in itself shows its two ends.
    const auto lowest = parameter.getText (0.0f, 1024).getDoubleValue();
    const auto highest = parameter.getText (1.0f, 1024).getDoubleValue();
    const auto low = std::min (lowest, highest);
    const auto high = std::max (lowest, highest);
    const auto unit = unitOf (plugin, parameter);
    const auto number = parseNumberWithUnit (valueText, unit, low >= 0.0 && high <= 1.0);

    if (! number.has_value())
        return badUsageProblem ("value '" + valueText + "' for " + name + " is not a number"
                                + (unit.isNotEmpty() ? " (in " + unit + ")" : juce::String()));

    const auto slack = (high - low) * 1e-6;

    if (*number < low - slack || *number > high + slack)
        return badUsageProblem ("value " + valueText + " for " + name + " is out of range (" + juce::String (low)
                                + " to " + juce::String (high) + ")");

    return juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (*number, 6)));
}
} // namespace kelmsfold::render
