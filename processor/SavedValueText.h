#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The most characters a saved state can give this parameter's value, whatever the value.

    A save writes each parameter's value as the framework writes a double, with up to 16
    significant digits and no trailing zeros ("0.300000011920929", "-23.89999961853027",
    "9.5367431640625e-7", "375.0"), so how long the text is depends on the value of the moment.
    A block is taken only if its save will be taken again whatever the values are then, by this
    instance or a new one: the room kept for values is measured with each at its longest.

    A parameter only ever holds its default or a value on its steps (the framework snaps every
    other value there with the range's interval; none of the plug-in's ranges snaps by a function
    of its own), so the longest is found among those. One with no steps, or with too many to go
    through quickly, gets the longest text of any double: 23 characters (a sign, "0." and 20
    decimal places between 1e-5 and 1e-4; a sign, 16 digits, a point, "e-" and a three-digit
    exponent in the scientific form).
*/
int longestSavedValueText (const juce::RangedAudioParameter& parameter);

// The longest text of any double the framework writes.
inline constexpr int longestSavedDoubleText = 23;
