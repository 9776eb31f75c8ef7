/*
 * Decides how many frames are rendered after the input and how many of them the file keeps.
 * fixed() or automatic() sets the limit; watch() then takes the tail's frames in order, each once,
 * and hands the loudest magnitude of each to follow(), which advances frames, heard and the window
 * peaks. length(), summary() and warning() only read that state, so they describe the tail as far
 * as it has been watched.
 */
#include "tools/render/output/TailEnd.h"

#include <limits>

#include "tools/render/RenderOptions.h"
#include "tools/render/output/SampleQuantiser.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kelmsfold::render
{
namespace
{
const auto quietLevel = juce::Decibels::decibelsToGain (-90.0f);
const auto loudEndLevel = juce::Decibels::decibelsToGain (-60.0f);
constexpr double longestAutomaticSeconds = 60.0;
constexpr double marginSeconds = 0.1; // kept after the last sound, so that the file does not end on it

juce::int64 framesOf (double seconds, double sampleRate)
{
    return static_cast<juce::int64> (std::llround (seconds * sampleRate));
}

juce::String secondsText (double seconds)
{
    return std::equal_to<double>() (seconds, std::floor (seconds)) ? juce::String (static_cast<juce::int64> (seconds))
                                                                   : juce::String (seconds, 2);
}
} // namespace

// The window is at least one frame long, since follow() divides by it.
TailEnd::TailEnd (bool isAutomatic, juce::int64 limitFrames, double sampleRate, double pluginTailSeconds) :
    automaticEnd (isAutomatic),
    limit (limitFrames),
    rate (sampleRate),
    pluginTail (pluginTailSeconds),
    margin (isAutomatic ? framesOf (marginSeconds, sampleRate) : 0),
    windowFrames (std::max<juce::int64> (1, framesOf (0.1, sampleRate)))
{
}

TailEnd TailEnd::fixed (double seconds, double sampleRate)
{
    return { false, framesOf (seconds, sampleRate), sampleRate, 0.0 };
}

TailEnd TailEnd::automatic (double pluginTailSeconds, double sampleRate)
{
    // NaN is tested first, since std::max (0.0, NaN) would give 0 and so no tail. reported stays
    // uncapped, so that summary() can tell whether the plug-in's length or the cap applied.
    const auto reported = std::isnan (pluginTailSeconds) ? longestAutomaticSeconds : std::max (0.0, pluginTailSeconds);
    const auto longest = std::min ({ reported, longestAutomaticSeconds, maximumSeconds });
    return { true, framesOf (longest, sampleRate), sampleRate, reported };
}

int TailEnd::watch (const juce::AudioBuffer<float>& block, int offset, int count)
{
    const auto first = frames;

    for (int i = 0; i < count; ++i)
    {
        float loudest = 0.0f;

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            // A non-finite sample is no silence: it counts as the loudest there is.
            const auto sample = block.getSample (channel, offset + i);
            loudest =
                std::max (loudest, std::isfinite (sample) ? std::abs (sample) : std::numeric_limits<float>::max());
        }

        follow (loudest);
    }

    // With 1000 frames seen before, a last loud frame at index 99 of this stretch sets heard to
    // 1100, and 100 is returned. If all are quiet, heard is at most first and the result is 0.
    return automaticEnd ? static_cast<int> (std::max<juce::int64> (0, heard - first)) : count;
}

void TailEnd::follow (float loudest)
{
    ++frames;

    if (! automaticEnd || loudest >= quietLevel)
        heard = frames;

    windowPeak = std::max (windowPeak, loudest);

    // The full window's peak is kept while the next one fills, so that warning() judges at least
    // one whole window even when the tail stops a few frames into a new one.
    if (frames % windowFrames == 0)
        previousWindowPeak = std::exchange (windowPeak, 0.0f);
}

// At 48 kHz the margin is 4800 frames: sound up to frame 47000 of 48000 would give 51800, which is
// held at 48000. A fixed tail has no margin, and its heard equals frames.
juce::int64 TailEnd::length() const { return std::min (frames, heard + margin); }

std::optional<juce::String> TailEnd::summary() const
{
    if (! automaticEnd)
        return std::nullopt;

    const auto whole = pluginTail <= longestAutomaticSeconds
        ? "the plug-in's " + secondsText (pluginTail) + " s tail length"
        : "the longest automatic tail, " + secondsText (longestAutomaticSeconds) + " s";
    const auto why = length() < frames ? juce::String (marginSeconds) + " s past the last sound above -90 dBFS in "
            + whole.replace ("tail length", "tail")
                                       : whole;
    return "tail: " + juce::String (static_cast<double> (length()) / rate, 2) + " s (" + why + ")";
}

std::optional<juce::String> TailEnd::warning() const
{
    const auto endPeak = std::max (windowPeak, previousWindowPeak);

    if (frames == 0 || endPeak <= loudEndLevel)
        return std::nullopt;

    return "warning: the output still reaches " + decibelsText (endPeak)
        + " dBFS at the end of the tail; use a longer --tail";
}
} // namespace kelmsfold::render
