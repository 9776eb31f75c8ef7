#include "tools/render/input/SndfileReader.h"

#include <sndfile.h>

namespace kelmsfold::render
{
namespace
{
using View = SndfileReader::View;

View& viewOf (void* data) { return *static_cast<View*> (data); }

sf_count_t viewLength (void* data) { return viewOf (data).length; }

sf_count_t viewTell (void* data)
{
    auto& view = viewOf (data);
    return view.stream->getPosition() - view.start;
}

sf_count_t viewSeek (sf_count_t offset, int whence, void* data)
{
    auto& view = viewOf (data);
    const auto from = whence == SEEK_CUR ? viewTell (data) : whence == SEEK_END ? view.length : 0;

    // libsndfile seeks by sizes read from the file: a position outside it is refused, not formed.
    if ((offset < 0 && -offset > from) || (offset > 0 && offset > view.length - from))
        return -1;

    return view.stream->setPosition (view.start + from + offset) ? from + offset : -1;
}

sf_count_t viewRead (void* destination, sf_count_t count, void* data)
{
    auto& view = viewOf (data);
    const auto left = view.length - viewTell (data);
    const auto wanted = juce::jlimit<sf_count_t> (0, juce::jmin<sf_count_t> (left, 1 << 30), count);
    return juce::jmax (0, view.stream->read (destination, static_cast<int> (wanted)));
}

sf_count_t viewWrite (const void*, sf_count_t, void*) { return 0; }

SF_VIRTUAL_IO viewIo { viewLength, viewSeek, viewRead, viewWrite, viewTell };

// The format as messages name it.
juce::String nameOfFormat (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_W64:
            return "W64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
        case SF_FORMAT_MPEG:
            return "MP3";
        default:
            return "audio";
    }
}

} // namespace

Result<std::unique_ptr<SndfileReader>> SndfileReader::open (std::unique_ptr<juce::InputStream> stream,
                                                            const std::optional<Headerless>& headerless)
{
    // On the heap: libsndfile keeps its address for as long as the file is open.
    auto view = std::make_unique<View>();
    view->stream = std::move (stream);
    view->length = view->stream->getTotalLength();
    SF_INFO info {};

    if (headerless.has_value())
    {
        view->start = juce::jlimit<juce::int64> (0, view->length, headerless->start);
        view->length = juce::jlimit<juce::int64> (0, view->length - view->start, headerless->bytes);
        info.format = SF_FORMAT_RAW | headerless->format;
        info.channels = headerless->channels;
        info.samplerate = headerless->sampleRate;
    }

    if (! view->stream->setPosition (view->start))
        return failureProblem ("cannot read the file");

    auto* file = sf_open_virtual (&viewIo, SFM_READ, &info, view.get());

    if (file == nullptr)
        return failureProblem (juce::String (sf_strerror (nullptr)).replaceCharacters ("\r\n", "  ").trimEnd());

    return std::unique_ptr<SndfileReader> (
        new SndfileReader (std::move (view), file, info.format, info.channels, info.samplerate, info.frames));
}

SndfileReader::SndfileReader (std::unique_ptr<View> view, sf_private_tag* file, int format, int channels, double rate,
                              juce::int64 frames) :
    juce::AudioFormatReader (nullptr, nameOfFormat (format)),
    source (std::move (view)),
    sndfile (file),
    fileFormat (format)
{
    sampleRate = rate;
    const auto storedBits = storedSampleBits (format);
    bitsPerSample = static_cast<unsigned int> (storedBits > 0 ? storedBits : 32); // compressed: decoded to float
    lengthInSamples = frames;
    numChannels = static_cast<unsigned int> (juce::jmax (0, channels));
    usesFloatingPointData = true;
}

SndfileReader::~SndfileReader()
{
    if (sndfile != nullptr)
        sf_close (sndfile);
}

int SndfileReader::storedSampleBits (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;
    }
}

int SndfileReader::frameBytes() const { return static_cast<int> (numChannels) * storedSampleBits (fileFormat) / 8; }

bool SndfileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (sndfile == nullptr
        || (startSampleInFile != position && sf_seek (sndfile, startSampleInFile, SEEK_SET) != startSampleInFile))
        return false;

    const auto channels = static_cast<int> (numChannels);
    interleaved.resize (static_cast<size_t> (numSamples) * static_cast<size_t> (channels));
    const auto got = sf_readf_float (sndfile, interleaved.data(), numSamples);
    position = startSampleInFile + got;

    if (got != numSamples)
    {
        if (lengthPromised)
            cutShort = "the " + getFormatName() + " file is cut short: its header promises "
                + juce::String (lengthInSamples) + " frames, the file holds " + juce::String (position);

        return false;
    }

    for (int channel = 0; channel < juce::jmin (channels, numDestChannels); ++channel)
        if (auto* destination = reinterpret_cast<float*> (destChannels[channel]))
            for (int i = 0; i < numSamples; ++i)
                destination[startOffsetInDestBuffer + i] =
                    interleaved[static_cast<size_t> (i) * static_cast<size_t> (channels)
                                + static_cast<size_t> (channel)];

    return true;
}
} // namespace kelmsfold::render
