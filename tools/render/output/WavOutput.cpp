#include "tools/render/output/WavOutput.h"

#include "common/JuceCompat.h"
#include "tools/render/output/FlacWriter.h"

#include <utility>

namespace kelmsfold::render
{
namespace
{
// Frames gathered before each write: large writes, in little memory.
constexpr int framesPerWrite = 16384;

int bitsPerSample (SampleFormat format)
{
    return format == SampleFormat::pcm16 ? 16 : (format == SampleFormat::pcm24 ? 24 : 32);
}
} // namespace

Result<std::unique_ptr<WavOutput>> WavOutput::create (const juce::File& destination, std::unique_ptr<HiddenFile> file,
                                                      double sampleRate, int numChannels, SampleFormat format)
{
    std::unique_ptr<WavOutput> output (new WavOutput (destination, numChannels, format));

    // The file is unbuffered, so that every write that fails says so (a buffer's last flush would not).
    output->stream = file.get();
    // A name ending in .flac asks for FLAC, which holds PCM only (the command line sees to that).
    output->writer = destination.hasFileExtension (".flac") && format != SampleFormat::float32
        ? createFlacWriter (std::move (file), sampleRate, numChannels, bitsPerSample (format))
        : JuceCompat::createWavWriter (std::move (file), sampleRate, numChannels, bitsPerSample (format));

    if (output->writer == nullptr)
        return failureProblem ("cannot write " + destination.getFullPathName());

    return output;
}

WavOutput::WavOutput (const juce::File& destinationFile, int numChannels, SampleFormat format) :
    destination (destinationFile),
    quantiser (format),
    pending (numChannels, framesPerWrite),
    pcm (quantiser.isPcm() ? static_cast<size_t> (numChannels) : 0, std::vector<int> (framesPerWrite))
{
}

// Closes the file, which PendingFiles then renames or removes.
WavOutput::~WavOutput() = default;

Status WavOutput::write (const juce::AudioBuffer<float>& block, int count)
{
    for (int done = 0; done < count;)
    {
        const auto frames = std::min (count - done, framesPerWrite - pendingFrames);

        for (int channel = 0; channel < pending.getNumChannels(); ++channel)
            pending.copyFrom (channel, pendingFrames, block, channel, done, frames);

        pendingFrames += frames;
        done += frames;

        if (pendingFrames == framesPerWrite && ! writePending())
            return writeFailed();
    }

    return done();
}

bool WavOutput::writePending()
{
    const auto frames = std::exchange (pendingFrames, 0);

    if (! quantiser.isPcm())
    {
        for (int channel = 0; channel < pending.getNumChannels(); ++channel)
            quantiser.measure (pending.getWritePointer (channel), frames);

        return writer->writeFromAudioSampleBuffer (pending, 0, frames);
    }

    std::vector<const int*> channels;

    for (size_t channel = 0; channel < pcm.size(); ++channel)
    {
        quantiser.quantise (pending.getWritePointer (static_cast<int> (channel)), pcm[channel].data(), frames);
        channels.push_back (pcm[channel].data());
    }

    channels.push_back (nullptr); // writers read up to a null pointer
    return writer->write (channels.data(), frames);
}

Status WavOutput::finish()
{
    if (pendingFrames > 0 && ! writePending())
        return writeFailed();

    // The header is written now, where a failure can still be seen, and again (the same bytes)
    // when the writer closes the file.
    if (! writer->flush() || stream->getError().isNotEmpty())
        return writeFailed();

    writer.reset();
    stream = nullptr;
    return done();
}

Problem WavOutput::writeFailed() const
{
    const auto reason = stream != nullptr ? stream->getError() : juce::String();
    return failureProblem ("cannot write " + destination.getFullPathName()
                           + (reason.isEmpty() ? juce::String() : ": " + reason));
}
} // namespace kelmsfold::render
