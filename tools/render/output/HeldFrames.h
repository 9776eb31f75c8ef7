#pragma once

#include "tools/render/Result.h"
#include "tools/render/output/HiddenFile.h"
#include "tools/render/output/UnfinishedFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace kelmsfold::render
{
// Quiet frames at the end of an automatic tail, kept aside until it is known whether sound follows
// them (then they belong to the output) or not (then all but a short margin are dropped). A quiet
// stretch can last as long as the tail, so the frames wait in a new hidden file beside the output
// (made when the first frames come) rather than in memory; the file goes with this object, or with
// a second interruption that ends the process (UnfinishedFile).
class HeldFrames
{
public:
    // Where each released stretch goes: the first count frames of block.
    using Sink = std::function<Status (const juce::AudioBuffer<float>& block, int count)>;

    HeldFrames (const juce::File& output, int numChannels);
    ~HeldFrames();

    HeldFrames (const HeldFrames&) = delete;
    HeldFrames& operator= (const HeldFrames&) = delete;

    // Keeps frames [offset, offset + count) of block after those held so far.
    Status hold (const juce::AudioBuffer<float>& block, int offset, int count);

    // Hands the first count held frames (at most all) to sink in order, and lets go of the rest.
    Status release (juce::int64 count, const Sink& sink);

    juce::int64 size() const { return heldFrames; }

private:
    Status readBack (juce::int64 count, const Sink& sink);
    Status writeFailed() const;

    juce::File output;
    std::unique_ptr<HiddenFile> file;
    UnfinishedFile mark;
    juce::AudioBuffer<float> block;
    juce::HeapBlock<float> interleaved;
    juce::int64 heldFrames = 0;
};
} // namespace kelmsfold::render
