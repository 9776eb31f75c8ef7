// The render tool's input side on its own: how often a reader goes to the file, how much of a header
// of many chunks it reads, a streamed file beyond 4 GB, and what the resampler says when it cannot go
// on.

#include "tools/render/input/AudioFiles.h"
#include "tools/render/input/InputAudio.h"
#include "tools/render/input/ResampledInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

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
        const auto got = source.read (destination, maxBytes);
        *bytesRead += got;
        return got;
    }

    std::shared_ptr<int> reads = std::make_shared<int> (0);
    std::shared_ptr<juce::int64> bytesRead = std::make_shared<juce::int64> (0);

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

// A stereo 16-bit WAV at 48 kHz whose format is followed by chunks empty chunks of a kind no
// reader knows, then frames of samples, frame i holding i & 0x7fff on the left and its negation on
// the right.
juce::MemoryBlock wavAfterManyChunks (int chunks, int frames)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<juce::int64> (frames) * 4;
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (4 + 24 + 8 * static_cast<juce::int64> (chunks) + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);

    for (int i = 0; i < chunks; ++i)
    {
        out.write ("zzzz", 4);
        out.writeInt (0);
    }

    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));

    for (int i = 0; i < frames; ++i)
    {
        out.writeShort (static_cast<short> (i & 0x7fff));
        out.writeShort (static_cast<short> (-(i & 0x7fff)));
    }

    return out.getMemoryBlock();
}

// The bytes read, and the reads made, to open such a file and read all of it in blocks, as a
// render does.
struct ReadingCost
{
    juce::int64 fileBytes = 0;
    juce::int64 bytesRead = 0;
    int readsAfterOpening = 0;
    int blocks = 0;
};

ReadingCost costToReadAll (int chunks, int frames)
{
    ReadingCost cost;
    auto stream = std::make_unique<CountingStream> (wavAfterManyChunks (chunks, frames));
    cost.fileBytes = stream->getTotalLength();
    const auto reads = stream->reads;
    const auto bytesRead = stream->bytesRead;
    auto opened = kelmsfold::render::openAudioStream (std::move (stream));

    if (! opened.ok())
        ADD_FAILURE() << opened.problem().message;
    else
    {
        auto& reader = *opened.value();
        EXPECT_EQ (reader.lengthInSamples, frames);
        const auto readsToOpen = *reads;
        juce::AudioBuffer<float> block (2, 512);

        for (int start = 0; start < frames; start += 512, ++cost.blocks)
            EXPECT_TRUE (reader.read (&block, 0, std::min (512, frames - start), start, true, true));

        EXPECT_EQ (block.getSample (1, 0), -block.getSample (0, 0));
        cost.readsAfterOpening = *reads - readsToOpen;
    }

    cost.bytesRead = *bytesRead;
    return cost;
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

// A header of many chunks is read once, not once per block read, so a file costs time in
// proportion to its size (scripts/bench.sh times a minute of audio after a million chunks): all of
// the file is read about once, and each block of samples takes a read or two.
TEST (RenderInputParts, ManyChunksBeforeTheSamplesAreReadOnce)
{
    for (const int chunks : { 1000, 200000 })
    {
        SCOPED_TRACE (std::to_string (chunks) + " chunks");
        const auto cost = costToReadAll (chunks, 10 * 48000);
        EXPECT_LE (cost.bytesRead, 2 * cost.fileBytes) << "of a file of " << cost.fileBytes << " bytes";
        EXPECT_LE (cost.readsAfterOpening, 2 * cost.blocks) << "for " << cost.blocks << " blocks";
    }
}

// A WAV written by a recorder that streams, never finished (both sizes all ones), and longer than
// any 32-bit size can say: its frames are all there, up to the file's end. The file is sparse:
// only its header and last frames take room on the disk.
TEST (RenderInputParts, AnUnfinishedWavBeyondFourGigabytesIsReadToItsEnd)
{
    const auto file = juce::File::createTempFile (".wav");
    const auto path = file.getFullPathName().toStdString();
    constexpr juce::int64 frames = (juce::int64 { 1 } << 32) / 4 + 1000000, tailFrames = 1000;
    {
        std::ofstream out (path, std::ios::binary);
        const unsigned char header[44] = { 'R', 'I', 'F',  'F',  0xff, 0xff, 0xff, 0xff, 'W',  'A',  'V',
                                           'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                                           2,   0,   0x80, 0xbb, 0,    0,    0,    0xee, 2,    0,    4,
                                           0,   16,  0,    'd',  'a',  't',  'a',  0xff, 0xff, 0xff, 0xff };
        out.write (reinterpret_cast<const char*> (header), sizeof (header));
        out.seekp (static_cast<std::streamoff> (44 + (frames - tailFrames) * 4));

        for (juce::int64 i = 0; i < tailFrames; ++i)
        {
            const auto left = static_cast<juce::int16> (i * 30), right = static_cast<juce::int16> (-i * 30);
            out.write (reinterpret_cast<const char*> (&left), 2);
            out.write (reinterpret_cast<const char*> (&right), 2);
        }
    }
    ASSERT_EQ (std::filesystem::file_size (path), static_cast<std::uintmax_t> (44 + frames * 4));

    juce::StringArray notes;
    auto opened = kelmsfold::render::openAudioFile (file, &notes);
    ASSERT_TRUE (opened.ok()) << opened.problem().message;
    auto& reader = *opened.value();
    EXPECT_EQ (reader.lengthInSamples, frames);
    EXPECT_TRUE (notes.joinIntoString ("|").contains ("'data' size was never filled in")) << notes.joinIntoString ("|");

    juce::AudioBuffer<float> block (2, static_cast<int> (tailFrames) + 100);
    ASSERT_TRUE (reader.read (&block, 0, block.getNumSamples(), frames - block.getNumSamples(), true, true));
    EXPECT_EQ (block.getSample (0, 99), 0.0f) << "the sparse part reads as silence";

    for (int i = 0; i < tailFrames; ++i)
    {
        ASSERT_EQ (block.getSample (0, 100 + i), static_cast<float> (i * 30) / 32768.0f) << i;
        ASSERT_EQ (block.getSample (1, 100 + i), static_cast<float> (-i * 30) / 32768.0f) << i;
    }

    opened.value().reset();
    file.deleteFile();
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
