#include "processor/SavedValueText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Past this many steps the range is treated as having none: no parameter of the plug-in has more
// than a few thousand, and going through them all must stay quick.
constexpr float maxStepsToGoThrough = 100000.0f;

// The text a save writes for the value: the value tree holds it as a double and the XML writer
// writes its text.
int savedTextLength (float value) { return juce::var (static_cast<double> (value)).toString().length(); }
} // namespace

int longestSavedValueText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto steps = range.interval > 0.0f ? std::floor ((range.end - range.start) / range.interval + 0.5f) : 0.0f;

    if (steps <= 0.0f || steps > maxStepsToGoThrough)
        return longestSavedDoubleText;

    // A parameter's holder starts on the default as the range gives it back from 0..1, unsnapped;
    // every value after that is one of the range's steps, snapped as the framework snaps (the last
    // step clamped to the end).
    auto longest = savedTextLength (range.convertFrom0to1 (parameter.getDefaultValue()));

    for (float step = 0.0f; step <= steps + 1.0f; step += 1.0f)
        longest = std::max (longest, savedTextLength (range.snapToLegalValue (range.start + range.interval * step)));

    return longest;
}
