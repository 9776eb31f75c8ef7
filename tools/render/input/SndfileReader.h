#pragma once

#include "tools/render/Result.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE, kept out of the tool's other files

namespace kelmsfold::render
{
// An audio file read through libsndfile, which recognises its format by content and gives float
// frames with the same scaling JUCE's readers used (PCM code over 2^(bits-1), float as it is,
// 64-bit float rounded to float). Reads in order are one libsndfile call per block, with no seek.
class SndfileReader final : public juce::AudioFormatReader
{
public:
    // Samples with no header before them: how a file is read whose header libsndfile would
    // misread (a size a streaming writer never filled in).
    struct Headerless
    {
        juce::int64 start = 0; // of the samples in the stream
        juce::int64 bytes = 0;
        int format = 0; // libsndfile's subformat and byte order
        int channels = 0;
        int sampleRate = 0;
    };

    // Opens the stream's file, or its headerless samples; the problem is libsndfile's reason in
    // one line, without a path.
    static Result<std::unique_ptr<SndfileReader>> open (std::unique_ptr<juce::InputStream> stream,
                                                        const std::optional<Headerless>& headerless = std::nullopt);

    ~SndfileReader() override;
    SndfileReader (const SndfileReader&) = delete;
    SndfileReader& operator= (const SndfileReader&) = delete;

    // libsndfile's SF_FORMAT_... of the file: container, encoding and byte order.
    int format() const { return fileFormat; }

    // Bits of a stored sample for libsndfile's PCM and float encodings; 0 for compressed ones.
    static int storedSampleBits (int format);

    // Bytes of a stored frame for PCM and float encodings; 0 for compressed ones.
    int frameBytes() const;

    // The length libsndfile gives is the header's promise (a FLAC file's total, an MP3's Xing
    // count), not a guess: a decoder that stops before it says the file was cut short.
    void takeLengthAsPromised() { lengthPromised = true; }

    // Why the last read failed, when it says more than that it failed: a file that decoded to
    // fewer frames than its header promised. Empty otherwise.
    const juce::String& readProblem() const { return cutShort; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // The view of the stream that libsndfile reads through (public for its C callbacks).
    struct View
    {
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 start = 0;
        juce::int64 length = 0;
    };

private:
    SndfileReader (std::unique_ptr<View> view, sf_private_tag* file, int format, int channels, double rate,
                   juce::int64 frames);

    std::unique_ptr<View> source;
    sf_private_tag* sndfile;
    int fileFormat;
    juce::int64 position = 0; // the frame libsndfile reads next
    std::vector<float> interleaved; // a block of frames as libsndfile gives them
    bool lengthPromised = false;
    juce::String cutShort;
};
} // namespace kelmsfold::render
