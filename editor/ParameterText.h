#pragma once

#include "engine/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A parameter's name and current value as the window's menus and tooltips show them:
    "Time: 375 ms". The value is the host's own text; the unit comes from the parameter table,
    since the parameters' texts carry none. */
inline juce::String nameAndValueOf (const juce::RangedAudioParameter& parameter)
{
    const auto row = parameterIndex (parameter.getParameterID().toStdString());
    const juce::String unit = row < parameterCount ? parameterTable[row].unit : "";
    const auto text = parameter.getName (100) + ": " + parameter.getCurrentValueAsText();
    return unit.isEmpty() ? text : text + " " + unit;
}
