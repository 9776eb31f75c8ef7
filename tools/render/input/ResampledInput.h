#pragma once

#include "tools/render/Result.h"
#include "tools/render/input/InputAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

struct soxr;

namespace kelmsfold::render
{
// A mono or stereo input brought to another sample rate with libsoxr at its high-quality setting (passband to
// 91 % of the lower Nyquist frequency, 20-bit precision, linear phase), read block by block in
// order as the render asks for it. Its length is the source's in time, rounded to whole frames.
class ResampledInput : public BlockSource
{
public:
    // The problem says why, if libsoxr refuses the conversion.
    static Result<std::unique_ptr<ResampledInput>> create (BlockSource& source, double toRate);
    ~ResampledInput() override;

    ResampledInput (const ResampledInput&) = delete;
    ResampledInput& operator= (const ResampledInput&) = delete;

    int getNumChannels() const override { return source.getNumChannels(); }
    juce::int64 getLength() const override { return length; }
    double getSampleRate() const override { return rate; }

    // Reads go in order: start must be where the last read ended.
    bool read (juce::AudioBuffer<float>& block, juce::int64 start, int count) override;
    juce::String failure() const override { return reason.isNotEmpty() ? reason : source.failure(); }

private:
    ResampledInput (BlockSource& source, soxr* converter, double toRate);
    bool refill();

    BlockSource& source;
    soxr* converter;
    double rate;
    juce::int64 length;
    juce::int64 produced = 0; // frames handed out so far
    juce::int64 sourceRead = 0;
    int blockFrames = 0, blockUsed = 0; // of sourceBlock
    bool sourceDone = false, flushed = false;
    juce::String reason; // libsoxr's, when a conversion fails

    juce::AudioBuffer<float> sourceBlock;
    juce::AudioBuffer<float> pending; // converted frames not yet handed out
    int pendingStart = 0, pendingEnd = 0;
};
} // namespace kelmsfold::render
