#include "tools/render/output/FlacWriter.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace kelmsfold::render
{
namespace
{
// libsndfile's view of the stream: it writes, seeks back to complete the header, and asks the
// length so far.
struct Sink
{
    juce::OutputStream& stream;
    juce::int64 length = 0;
};

Sink& sinkOf (void* data) { return *static_cast<Sink*> (data); }

sf_count_t sinkLength (void* data) { return sinkOf (data).length; }
sf_count_t sinkTell (void* data) { return sinkOf (data).stream.getPosition(); }

sf_count_t sinkSeek (sf_count_t offset, int whence, void* data)
{
    auto& sink = sinkOf (data);
    const auto from = whence == SEEK_CUR ? sink.stream.getPosition() : whence == SEEK_END ? sink.length : 0;
    return sink.stream.setPosition (from + offset) ? from + offset : -1;
}

sf_count_t sinkRead (void*, sf_count_t, void*) { return 0; }

sf_count_t sinkWrite (const void* source, sf_count_t count, void* data)
{
    auto& sink = sinkOf (data);

    if (! sink.stream.write (source, static_cast<size_t> (count)))
        return 0;

    sink.length = juce::jmax (sink.length, sink.stream.getPosition());
    return count;
}

SF_VIRTUAL_IO sinkIo { sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell };

class FlacWriter final : public juce::AudioFormatWriter
{
public:
    FlacWriter (std::unique_ptr<juce::OutputStream> stream, double rate, int channels, int bits) :
        juce::AudioFormatWriter (stream.release(), "FLAC", rate, static_cast<unsigned int> (channels),
                                 static_cast<unsigned int> (bits)),
        sink { *output }
    {
        SF_INFO info {};
        info.samplerate = static_cast<int> (std::llround (rate));
        info.channels = channels;
        info.format = SF_FORMAT_FLAC | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        file = sf_open_virtual (&sinkIo, SFM_WRITE, &info, &sink);
    }

    ~FlacWriter() override
    {
        if (file != nullptr)
            sf_close (file);
    }

    FlacWriter (const FlacWriter&) = delete;
    FlacWriter& operator= (const FlacWriter&) = delete;

    bool isOpen() const { return file != nullptr; }

    // Samples as whole numbers scaled to 32 bits, one array per channel; libsndfile keeps their
    // top 16 or 24 bits, as JUCE's WAV writer does.
    bool write (const int** samples, int numSamples) override
    {
        const auto channels = static_cast<size_t> (numChannels);
        interleaved.resize (static_cast<size_t> (numSamples) * channels);

        for (size_t channel = 0; channel < channels; ++channel)
            for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
                interleaved[i * channels + channel] = samples[channel][i];

        return file != nullptr && sf_writef_int (file, interleaved.data(), numSamples) == numSamples;
    }

    // Ends the stream: the encoder writes its last frame and goes back to fill in the summary.
    bool flush() override
    {
        if (file == nullptr)
            return false;

        const auto closed = sf_close (file) == 0;
        file = nullptr;
        return closed;
    }

private:
    Sink sink;
    SNDFILE* file = nullptr;
    std::vector<int> interleaved;
};
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           double sampleRate, int numChannels, int bitsPerSample)
{
    auto writer = std::make_unique<FlacWriter> (std::move (stream), sampleRate, numChannels, bitsPerSample);
    return writer->isOpen() ? std::move (writer) : nullptr;
}
} // namespace kelmsfold::render
