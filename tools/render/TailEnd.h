#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace kelmsfold::render
{
// How long the render goes on after the input: the length asked for, or (automatic) until the
// output has stayed below -90 dBFS on every channel for one second, but no longer than the
// plug-in's own tail length (60 s when that is infinite or longer).
class TailEnd
{
public:
    static TailEnd fixed (double seconds, double sampleRate);
    static TailEnd automatic (double pluginTailSeconds, double sampleRate);

    // The most frames the tail can take.
    juce::int64 longest() const { return limit; }

    // Follows frames [offset, offset + count) of block, which come next in the tail, and says how
    // many of them belong to it.
    int watch (const juce::AudioBuffer<float>& block, int offset, int count);

    bool finished() const { return frames >= limit || quietLongEnough; }

    // The frames of the tail so far.
    juce::int64 length() const { return frames; }

    // The automatic tail's length and why it ended, for the user; nothing for a fixed tail.
    std::optional<juce::String> summary() const;

    // A warning when the tail ends louder than -60 dBFS.
    std::optional<juce::String> warning() const;

private:
    TailEnd (bool isAutomatic, juce::int64 limitFrames, double sampleRate, double pluginTailSeconds);

    void follow (float loudest);

    bool automaticEnd;
    juce::int64 limit;
    double rate;
    double pluginTail;
    juce::int64 quietNeeded;
    juce::int64 windowFrames; // the stretch whose level counts as the end's
    juce::int64 frames = 0;
    juce::int64 quietRun = 0;
    bool quietLongEnough = false;
    float windowPeak = 0.0f, previousWindowPeak = 0.0f;
};
} // namespace kelmsfold::render
