#pragma once

#include "EngineSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

/** Every parameter of the plug-in, declared once, in the host's order.

    The processor builds its parameters and reads them into an EngineSettings record from this
    table; the parameter IDs, the engine's ranges, the default records of the tests and
    benchmarks and the editor's item texts come from it too, and the engine fuzzer's record
    layout is checked against it. It is plain C++ so that the engine can use it without the
    framework.

    The order is the host's order: append new parameters at the end only. An ID, a name, a range,
    a step, a default or an item text changed here changes what hosts show and what saved
    projects hold.
*/

enum class ParameterKind
{
    continuous, // any value of the range on its steps; feeds a float field
    choice, // the index of one of the item texts; feeds an int32_t field
    toggle // off or on; feeds a bool field
};

/** A choice's item texts in index order. */
struct ItemList
{
    const char* const* texts = nullptr;
    std::size_t count = 0;
};

struct ParameterSpec
{
    const char* id = ""; // the host's ID and the saved state's key
    const char* name = ""; // the name hosts show
    ParameterKind kind = ParameterKind::continuous;
    float minimum = 0.0f; // choices and toggles: 0
    float maximum = 1.0f; // choices: the last index; toggles: 1
    float step = 1.0f; // the smallest change; choices and toggles: 1
    float skew = 1.0f; // 1: linear
    float defaultValue = 0.0f; // in the parameter's unit; a choice's index; a toggle's 0 or 1
    ItemList items; // choices only
    const char* unit = ""; // what a person reads after a value ("ms"); only LV2's description carries it

    // The value of the field in a new EngineSettings, before the engine is given any record.
    // It is the parameter's default unless a row names another.
    float engineConstruction = 0.0f;

    // The EngineSettings field the parameter feeds; the one of the parameter's kind is set.
    float EngineSettings::*number = nullptr;
    int32_t EngineSettings::*index = nullptr;
    bool EngineSettings::*flag = nullptr;

    constexpr ParameterSpec withEngineConstruction (float value) const noexcept
    {
        auto changed = *this;
        changed.engineConstruction = value;
        return changed;
    }
};

constexpr ParameterSpec continuousParameter (const char* id, const char* name, const char* unit, float minimum,
                                             float maximum, float step, float defaultValue,
                                             float EngineSettings::*field) noexcept
{
    ParameterSpec spec {};
    spec.id = id;
    spec.name = name;
    spec.kind = ParameterKind::continuous;
    spec.minimum = minimum;
    spec.maximum = maximum;
    spec.step = step;
    spec.defaultValue = defaultValue;
    spec.unit = unit;
    spec.engineConstruction = defaultValue;
    spec.number = field;
    return spec;
}

template <std::size_t count>
constexpr ParameterSpec choiceParameter (const char* id, const char* name, const char* const (&items)[count],
                                         int defaultIndex, int32_t EngineSettings::*field) noexcept
{
    ParameterSpec spec {};
    spec.id = id;
    spec.name = name;
    spec.kind = ParameterKind::choice;
    spec.maximum = static_cast<float> (count - 1);
    spec.defaultValue = static_cast<float> (defaultIndex);
    spec.items = ItemList { items, count };
    spec.engineConstruction = spec.defaultValue;
    spec.index = field;
    return spec;
}

constexpr ParameterSpec toggleParameter (const char* id, const char* name, bool defaultState,
                                         bool EngineSettings::*field) noexcept
{
    ParameterSpec spec {};
    spec.id = id;
    spec.name = name;
    spec.kind = ParameterKind::toggle;
    spec.defaultValue = defaultState ? 1.0f : 0.0f;
    spec.engineConstruction = spec.defaultValue;
    spec.flag = field;
    return spec;
}

// The item texts of the choices, in index order.
namespace ChoiceItems
{
inline constexpr const char* mode[] { "Wispmark", "Swellrow", "Glimmet" };
inline constexpr const char* division[] { "1/32",  "1/16 T", "1/16", "1/16 D", "1/8 T", "1/8",
                                          "1/8 D", "1/4 T",  "1/4",  "1/4 D",  "1/2",   "1 bar" };
inline constexpr const char* direction[] { "Forward", "Reverse", "Alternating" };
inline constexpr const char* pattern[] { "Scattered", "Skipping", "Three lights", "Procession" };
inline constexpr const char* rate[] { "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" };
} // namespace ChoiceItems

// Two rows name an engineConstruction of their own: a new EngineSettings is synced at 90 BPM,
// the engine's record before it is given any (its preparation tests pin it). The processor
// writes every field before the engine's first block, so the plug-in never runs on these two.
inline constexpr std::array parameterTable {
    choiceParameter ("mode", "Mode", ChoiceItems::mode, 0, &EngineSettings::mode),
    continuousParameter ("time", "Time", "ms", 40.0f, 2000.0f, 1.0f, 375.0f, &EngineSettings::time),
    continuousParameter ("repeats", "Repeats", "", 0.0f, 0.9f, 0.001f, 0.52f, &EngineSettings::repeats),
    continuousParameter ("character", "Memory / Tide / Light", "", 0.0f, 1.0f, 0.001f, 0.55f,
                         &EngineSettings::character),
    continuousParameter ("drift", "Drift", "", 0.0f, 1.0f, 0.001f, 0.12f, &EngineSettings::drift),
    continuousParameter ("spread", "Spread", "", 0.0f, 1.0f, 0.001f, 0.65f, &EngineSettings::spread),
    continuousParameter ("mix", "Mix", "", 0.0f, 1.0f, 0.001f, 0.3f, &EngineSettings::mix),
    toggleParameter ("sync", "Sync", false, &EngineSettings::sync).withEngineConstruction (1.0f),
    choiceParameter ("division", "Division", ChoiceItems::division, 6, &EngineSettings::division),
    choiceParameter ("direction", "Direction", ChoiceItems::direction, 0, &EngineSettings::direction),
    toggleParameter ("age", "Age", false, &EngineSettings::age),
    choiceParameter ("pattern", "Glimmet Pattern", ChoiceItems::pattern, 0, &EngineSettings::pattern),
    choiceParameter ("rate", "Tide Cycle", ChoiceItems::rate, 2, &EngineSettings::rate),
    continuousParameter ("output", "Output", "dB", -24.0f, 6.0f, 0.1f, 0.0f, &EngineSettings::output),
    continuousParameter ("tempo", "Manual Tempo", "BPM", 30.0f, 300.0f, 0.1f, 120.0f, &EngineSettings::tempo)
        .withEngineConstruction (90.0f),
    toggleParameter ("bypass", "Bypass", false, &EngineSettings::bypass),
};

inline constexpr std::size_t parameterCount = parameterTable.size();

//==============================================================================
// Looking rows up. A look-up that finds nothing is not a constant expression (the table's at()
// throws), so a wrong ID or field in a constant context does not compile.

/** The position of the parameter with this ID in the table. */
constexpr std::size_t parameterIndex (std::string_view id) noexcept
{
    std::size_t row = 0;

    while (row < parameterCount && std::string_view (parameterTable[row].id) != id)
        ++row;

    return row;
}

constexpr bool feedsField (const ParameterSpec& spec, float EngineSettings::*field) noexcept
{
    return spec.number == field;
}

constexpr bool feedsField (const ParameterSpec& spec, int32_t EngineSettings::*field) noexcept
{
    return spec.index == field;
}

constexpr bool feedsField (const ParameterSpec& spec, bool EngineSettings::*field) noexcept
{
    return spec.flag == field;
}

/** The row of the parameter that feeds this EngineSettings field. */
template <typename Field>
constexpr const ParameterSpec& findParameterFeeding (Field EngineSettings::*field)
{
    std::size_t row = 0;

    while (row < parameterCount && ! feedsField (parameterTable[row], field))
        ++row;

    return parameterTable.at (row);
}

/** The same, found while compiling: parameterFeeding<&EngineSettings::time>.maximum. */
template <auto field>
inline constexpr const ParameterSpec& parameterFeeding = findParameterFeeding (field);

/** A choice's last index. */
constexpr int32_t lastIndexOf (const ParameterSpec& spec) noexcept
{
    return static_cast<int32_t> (spec.items.count) - 1;
}

//==============================================================================
// Records

/** Writes a parameter's value into the field it feeds: a choice's index by truncation, a toggle
    on above one half. */
constexpr void setField (EngineSettings& settings, const ParameterSpec& spec, float value) noexcept
{
    if (spec.kind == ParameterKind::continuous)
        settings.*spec.number = value;
    else if (spec.kind == ParameterKind::choice)
        settings.*spec.index = static_cast<int32_t> (value);
    else
        settings.*spec.flag = value > 0.5f;
}

/** The value a parameter's field holds, in the parameter's terms. */
constexpr float fieldValue (const EngineSettings& settings, const ParameterSpec& spec) noexcept
{
    if (spec.kind == ParameterKind::continuous)
        return settings.*spec.number;

    if (spec.kind == ParameterKind::choice)
        return static_cast<float> (settings.*spec.index);

    return settings.*spec.flag ? 1.0f : 0.0f;
}

/** The record of a parameter set at its defaults: every field at its parameter's default. */
constexpr EngineSettings settingsAtParameterDefaults() noexcept
{
    EngineSettings settings {};

    for (const auto& spec : parameterTable)
        setField (settings, spec, spec.defaultValue);

    return settings;
}

//==============================================================================
// What the table promises, checked while compiling.

namespace ParameterTableChecks
{
constexpr bool sameField (const ParameterSpec& a, const ParameterSpec& b) noexcept
{
    return a.kind == b.kind && a.number == b.number && a.index == b.index && a.flag == b.flag;
}

constexpr bool idsAndFieldsAreUnique() noexcept
{
    for (std::size_t a = 0; a < parameterCount; ++a)
        for (std::size_t b = a + 1; b < parameterCount; ++b)
            if (std::string_view (parameterTable[a].id) == parameterTable[b].id
                || sameField (parameterTable[a], parameterTable[b]))
                return false;

    return true;
}

constexpr bool newSettingsHoldEngineConstruction() noexcept
{
    const EngineSettings fresh {};

    for (const auto& spec : parameterTable)
        if (! std::equal_to<float> {}(fieldValue (fresh, spec), spec.engineConstruction))
            return false;

    return true;
}

static_assert (idsAndFieldsAreUnique(), "every parameter has an ID and a field of its own");
static_assert (newSettingsHoldEngineConstruction(),
               "EngineSettings' member values are the table's engineConstruction values");
static_assert (parameterFeeding<&EngineSettings::division>.items.count == divisionBeats.size(),
               "divisionBeats has a length for every division item");
} // namespace ParameterTableChecks
