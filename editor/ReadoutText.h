#pragma once

#include <juce_core/juce_core.h>

/** The line that shows the delay time and tempo in use, e.g. "375 ms   /   120.0 bpm".
    The time prints with up to six significant digits (437.5, 333.333), the tempo always with
    one decimal.
*/
inline juce::String readoutText (float delayMs, float tempoBpm)
{
    return juce::String (delayMs, 0) + " ms   /   " + juce::String (tempoBpm, 1) + " bpm";
}
