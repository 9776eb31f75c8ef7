#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace kelmsfold::render
{
// How long the render goes on after the input: the length asked for, or (automatic) the plug-in's
// own tail length (60 s when that is infinite or longer), of which the file keeps everything up to
// the last frame above -90 dBFS on any channel and a short margin of quiet after it. A generic host
// cannot know when a plug-in's repeats are over (a gate or a swell can hide them for seconds while
// its feedback still holds them), so the automatic tail renders all of the length the plug-in
// reports and cuts only what no frame above -90 dBFS follows.
class TailEnd
{
public:
    static TailEnd fixed (double seconds, double sampleRate);
    static TailEnd automatic (double pluginTailSeconds, double sampleRate);

    // The frames of the tail to render.
    juce::int64 longest() const { return limit; }

    // Follows frames [offset, offset + count) of block, which come next in the tail, and says how
    // many of them, from the first, surely belong to the file: all for a fixed tail; for an
    // automatic one, those up to the last frame above -90 dBFS among them (none if all are quiet).
    // The quiet ones after it belong to the file only if sound follows them, or as the margin.
    int watch (const juce::AudioBuffer<float>& block, int offset, int count);

    bool finished() const { return frames >= limit; }

    // The frames of the tail in the file: the frames rendered so far, or for an automatic tail
    // those up to the last sound and the margin after it.
    juce::int64 length() const;

    // Of those, the quiet frames after the last sound (the margin, or what is left of it).
    juce::int64 quietAtTheEnd() const { return length() - heard; }

    // The automatic tail's length and why it ended, for the user; nothing for a fixed tail.
    std::optional<juce::String> summary() const;

    // A warning when the rendered tail ends louder than -60 dBFS.
    std::optional<juce::String> warning() const;

private:
    TailEnd (bool isAutomatic, juce::int64 limitFrames, double sampleRate, double pluginTailSeconds);

    void follow (float loudest);

    bool automaticEnd;
    juce::int64 limit;
    double rate;
    double pluginTail;
    juce::int64 margin;
    juce::int64 windowFrames; // the stretch whose level counts as the end's
    juce::int64 frames = 0;
    juce::int64 heard = 0; // the frames up to and including the last one above -90 dBFS
    float windowPeak = 0.0f, previousWindowPeak = 0.0f;
};
} // namespace kelmsfold::render
