/*
 * Translates between CLAP's view of parameters and the framework's. The constructor fills two
 * tables with the same entries: byIndex in the processor's order, which info and idAt walk by
 * position, and byId sorted by id, which find searches. Values cross in plainOf and normalisedOf,
 * which use a parameter's own range where it has one and 0..1 where it has none. The entries point
 * to parameters the processor owns, so the processor must outlive this object.
 */
#include "formats/clap/ClapParameters.h"

#include "formats/clap/ParameterIdHash.h"

#include <algorithm>
#include <cstring>

namespace clap_layer
{
namespace
{
juce::String idStringOf (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->paramID;

    // A parameter without an ID string is known by its name, which is all a host sees of it.
    return parameter.getName (1024);
}

// Gives nullptr for a parameter without a range of its own; the callers then take its plain values
// to be the 0..1 ones.
const juce::RangedAudioParameter* rangedOf (const juce::AudioProcessorParameter& parameter) noexcept
{
    return dynamic_cast<const juce::RangedAudioParameter*> (&parameter);
}

void copyText (char* destination, std::size_t size, const juce::String& text)
{
    // Cuts at a character's boundary where the text is too long, so it stays valid UTF-8.
    text.copyToUTF8 (destination, size);
}
} // namespace

ClapParameters::ClapParameters (juce::AudioProcessor& processorToWrap, bool modulation) :
    processor (processorToWrap),
    offersModulation (modulation)
{
    // The position in this list is the index the processor reports changes with, so idAt can go
    // straight from such an index to an id.
    for (auto* parameter : processor.getParameters())
        byIndex.push_back ({ parameterIdOf (idStringOf (*parameter).toStdString()), parameter });

    byId = byIndex;
    std::sort (byId.begin(), byId.end(), [] (const Entry& a, const Entry& b) { return a.id < b.id; });
}

double ClapParameters::plainOf (const juce::AudioProcessorParameter& parameter, float normalised) noexcept
{
    if (const auto* ranged = rangedOf (parameter))
        return static_cast<double> (ranged->convertFrom0to1 (normalised));

    return static_cast<double> (normalised);
}

// Limits before converting, so a host's value outside the range lands on its nearer end: with a
// range of 10 to 200, a plain 250 becomes 200 and then 1.0.
float ClapParameters::normalisedOf (const juce::AudioProcessorParameter& parameter, double plain) noexcept
{
    if (const auto* ranged = rangedOf (parameter))
    {
        const auto& range = ranged->getNormalisableRange();
        const auto limited = juce::jlimit (range.start, range.end, static_cast<float> (plain));
        return ranged->convertTo0to1 (limited);
    }

    return juce::jlimit (0.0f, 1.0f, static_cast<float> (plain));
}

bool ClapParameters::info (std::uint32_t index, clap_param_info_t& out) const
{
    if (index >= byIndex.size())
        return false;

    const auto& [id, parameter] = byIndex[index];
    std::memset (&out, 0, sizeof (out));
    out.id = id;
    out.flags = CLAP_PARAM_IS_AUTOMATABLE;

    // Choices and switches move in whole steps; the bypass parameter is the host's bypass.
    if (parameter->isDiscrete() || parameter->isBoolean())
        out.flags |= CLAP_PARAM_IS_STEPPED;

    // Without a bypass parameter the processor gives nullptr here, which equals no entry.
    if (parameter == processor.getBypassParameter())
        out.flags |= CLAP_PARAM_IS_BYPASS;

    // Global modulation only: a non-note effect has no voices for a per-note, per-key or
    // per-channel one to apply to.
    if (modulatable (*parameter))
        out.flags |= CLAP_PARAM_IS_MODULATABLE;

    out.cookie = nullptr;
    copyText (out.name, sizeof (out.name), parameter->getName (CLAP_NAME_SIZE));
    copyText (out.module, sizeof (out.module), {});

    if (const auto* ranged = rangedOf (*parameter))
    {
        out.min_value = static_cast<double> (ranged->getNormalisableRange().start);
        out.max_value = static_cast<double> (ranged->getNormalisableRange().end);
    }
    else
    {
        out.min_value = 0.0;
        out.max_value = 1.0;
    }

    // The framework keeps the default as a 0..1 value; it is converted so that it is in the same
    // units as min_value and max_value.
    out.default_value = plainOf (*parameter, parameter->getDefaultValue());
    return true;
}

// A binary search for the first entry whose id is not below the wanted one. With ids 3, 8 and 12,
// a search for 9 stops at 12, which differs and gives nullptr; a search for 20 stops at the end,
// which must be tested before the entry is read.
juce::AudioProcessorParameter* ClapParameters::find (clap_id id) const noexcept
{
    const auto found = std::lower_bound (byId.begin(), byId.end(), id,
                                         [] (const Entry& entry, clap_id wanted) { return entry.id < wanted; });
    return found != byId.end() && found->id == id ? found->parameter : nullptr;
}

bool ClapParameters::modulatable (const juce::AudioProcessorParameter& parameter) const noexcept
{
    return offersModulation && ! parameter.isDiscrete() && ! parameter.isBoolean()
        && &parameter != processor.getBypassParameter();
}

clap_id ClapParameters::idAt (int index) const noexcept
{
    return index >= 0 && static_cast<std::size_t> (index) < byIndex.size()
        ? byIndex[static_cast<std::size_t> (index)].id
        : CLAP_INVALID_ID;
}
} // namespace clap_layer
