// The render tool's input side on its own: how often a reader goes to the file, and what the
// resampler says when it cannot go on.

#include "tools/render/AudioFiles.h"
#include "tools/render/InputAudio.h"
#include "tools/render/ResampledInput.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A stream over bytes in memory that counts the reads made of it: each would be a system call on
// a file.
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (const juce::MemoryBlock& bytes) :
        source (bytes, true)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        ++*reads;
        return source.read (destination, maxBytes);
    }

    std::shared_ptr<int> reads = std::make_shared<int> (0);

private:
    juce::MemoryInputStream source;
};

// A stereo WAV of 64-bit float samples, frame i holding i / frames on the left and its negation
// on the right.
juce::MemoryBlock float64Wav (int frames)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<juce::uint32> (frames * 2 * 8);
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (4 + 8 + 16 + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 16);
    out.writeShort (16);
    out.writeShort (64);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));

    for (int i = 0; i < frames; ++i)
    {
        out.writeDouble (static_cast<double> (i) / frames);
        out.writeDouble (-static_cast<double> (i) / frames);
    }

    return out.getMemoryBlock();
}

// A source whose reads fail, with its own reason.
class FailingSource final : public kelmsfold::render::BlockSource
{
public:
    int getNumChannels() const override { return 1; }
    juce::int64 getLength() const override { return 100000; }
    double getSampleRate() const override { return 44100.0; }
    bool read (juce::AudioBuffer<float>&, juce::int64, int) override { return false; }
    juce::String failure() const override { return "cannot read the samples of in.wav"; }
};
} // namespace

// 64-bit float samples are read a block at a time: reading frame by frame made one read of the
// file per frame.
TEST (RenderInputParts, Float64SamplesAreReadABlockAtATime)
{
    constexpr int frames = 10000, blockSize = 512;
    auto stream = std::make_unique<CountingStream> (float64Wav (frames));
    const auto reads = stream->reads;
    auto opened = kelmsfold::render::openAudioStream (std::move (stream));
    ASSERT_TRUE (opened.ok()) << opened.problem().message;
    auto& reader = *opened.value();
    ASSERT_EQ (reader.lengthInSamples, frames);

    const auto readsToOpen = *reads;
    juce::AudioBuffer<float> block (2, blockSize);
    int blocks = 0;

    for (int start = 0; start < frames; start += blockSize, ++blocks)
    {
        const auto count = std::min (blockSize, frames - start);
        ASSERT_TRUE (reader.read (&block, 0, count, start, true, true));

        for (const int i : { 0, count - 1 })
        {
            EXPECT_EQ (block.getSample (0, i), static_cast<float> (static_cast<double> (start + i) / frames));
            EXPECT_EQ (block.getSample (1, i), -block.getSample (0, i));
        }
    }

    EXPECT_LE (*reads - readsToOpen, 2 * blocks) << "reads of the file for " << blocks << " blocks";
}

// The resampler's own failures say that they are the resampler's, and a source that cannot be
// read keeps its reason through it.
TEST (RenderInputParts, TheResamplerSaysWhyItStops)
{
    kelmsfold::render::InputAudio impossible (juce::AudioBuffer<float> (1, 10), -1.0);
    const auto refused = kelmsfold::render::ResampledInput::create (impossible, 48000.0);
    ASSERT_FALSE (refused.ok());
    EXPECT_TRUE (refused.problem().message.startsWith ("cannot resample from -1 Hz to 48000 Hz: "))
        << refused.problem().message;

    FailingSource failing;
    auto resampled = kelmsfold::render::ResampledInput::create (failing, 48000.0);
    ASSERT_TRUE (resampled.ok()) << resampled.problem().message;
    juce::AudioBuffer<float> block (1, 512);
    EXPECT_FALSE (resampled.value()->read (block, 0, 512));
    EXPECT_EQ (resampled.value()->failure(), "cannot read the samples of in.wav");
}
