#include "tools/render/ParameterValues.h"

#include "processor/ParameterIds.h"
#include "tools/render/RenderOptions.h"

namespace kelmsfold::render
{
namespace
{
// The ID a JUCE plug-in gives a VST3 host for a parameter ID string: its hash, top bit clear.
juce::String hostIdForIdString (const juce::String& id)
{
    return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
}

juce::String hostIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;

    return {};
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
} // namespace

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    const auto& parameters = plugin.getParameters();
    const auto hashed = hostIdForIdString (idOrName);

    for (const auto& wanted : { idOrName, hashed })
        for (auto* parameter : parameters)
            if (hostIdOf (*parameter) == wanted)
                return parameter;

    for (auto* parameter : parameters)
        if (parameter->getName (1024).equalsIgnoreCase (idOrName))
            return parameter;

    return nullptr;
}

juce::String parameterLabel (const juce::AudioProcessorParameter& parameter)
{
    const auto hostId = hostIdOf (parameter);

    for (const auto* id : ParameterIds::all)
        if (hostId == id || hostId == hostIdForIdString (id))
            return id;

    return parameter.getName (1024);
}

std::variant<float, juce::String> normalisedValueFor (const juce::AudioProcessorParameter& parameter,
                                                      const juce::String& valueText)
{
    const auto name = parameterLabel (parameter);
    const auto steps = parameter.getNumSteps();

    if (parameter.isDiscrete() && steps >= 2 && steps <= 4096)
    {
        const auto toNormalised = [steps] (int index)
        { return static_cast<float> (index) / static_cast<float> (steps - 1); };

        // The item texts as the plug-in shows them (a VST3 host has no list of its own).
        juce::StringArray items;

        for (int i = 0; i < steps; ++i)
            items.add (parameter.getText (toNormalised (i), 1024));

        for (int i = 0; i < items.size(); ++i)
            if (items[i].equalsIgnoreCase (valueText.trim()))
                return toNormalised (i);

        if (steps == 2)
            if (const auto on = parseSwitch (valueText))
                return *on ? 1.0f : 0.0f;

        if (const auto index = parseNumber (valueText))
        {
            if (*index >= 0.0 && *index < steps && ! (*index > std::floor (*index)))
                return toNormalised (static_cast<int> (*index));

            return "value " + valueText + " for " + name + " is out of range (0 to " + juce::String (steps - 1) + ")";
        }

        return "value '" + valueText + "' for " + name + " is not one of: " + items.joinIntoString (", ");
    }

    const auto number = parseNumber (valueText);

    if (! number.has_value())
        return "value '" + valueText + "' for " + name + " is not a number";

    // The range as the plug-in itself shows its two ends.
    const auto lowest = parameter.getText (0.0f, 1024).getDoubleValue();
    const auto highest = parameter.getText (1.0f, 1024).getDoubleValue();
    const auto low = std::min (lowest, highest);
    const auto high = std::max (lowest, highest);
    const auto slack = (high - low) * 1e-6;

    if (*number < low - slack || *number > high + slack)
        return "value " + valueText + " for " + name + " is out of range (" + juce::String (low) + " to "
            + juce::String (high) + ")";

    return juce::jlimit (0.0f, 1.0f, parameter.getValueForText (juce::String (*number, 6)));
}
} // namespace kelmsfold::render
