#include "tools/render/input/AudioFiles.h"

#include "tools/render/RenderOptions.h"
#include "tools/render/input/DeclaredSizes.h"
#include "tools/render/input/SndfileReader.h"
#include "tools/render/input/StreamChecks.h"

#include <sndfile.h>

#include <cmath>
#include <limits>

namespace kelmsfold::render
{
namespace
{
// The encodings the tool renders from; libsndfile decodes more (ADPCM, mu-law, GSM and the like),
// which a take in a delay's input never is: refusing them keeps the code that reads outside bytes
// to what is used.
bool isReadEncoding (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return SndfileReader::storedSampleBits (format) > 0; // PCM and float
    }
}

bool isReadContainer (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_W64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

const char* const formatsRead = "WAV, RF64, W64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis, Opus or MP3";

// A rate as a header gives it: whole rates without a point.
juce::String rateText (double rate) { return juce::String (static_cast<juce::int64> (std::llround (rate))); }

// What the tool cannot render from, in the order a person would fix it.
Status unusable (const SndfileReader& reader, const juce::String& kind, bool storedSamplesOnly)
{
    if (! isReadContainer (reader.format()))
        return failureProblem (juce::String ("not an audio file kelmsfold-render reads (") + formatsRead + ")");

    if (! (reader.sampleRate >= minimumSampleRate && reader.sampleRate <= maximumSampleRate))
        return failureProblem ("the file's sample rate " + rateText (reader.sampleRate) + " Hz is out of range ("
                               + rateText (minimumSampleRate) + " to " + rateText (maximumSampleRate) + " Hz)");

    if (reader.numChannels < 1 || reader.numChannels > 2)
        return failureProblem ("the input must be mono or stereo, not " + juce::String (reader.numChannels)
                               + " channels");

    if (! isReadEncoding (reader.format()) || (storedSamplesOnly && reader.frameBytes() == 0))
    {
        SF_FORMAT_INFO encoding {};
        encoding.format = reader.format() & SF_FORMAT_SUBMASK;
        const auto named = sf_command (nullptr, SFC_GET_FORMAT_INFO, &encoding, sizeof (encoding)) == 0;
        return failureProblem ("unsupported " + kind + " encoding ("
                               + (named ? juce::String (encoding.name) : juce::String ("unknown"))
                               + "; kelmsfold-render reads PCM, float, FLAC, Vorbis, Opus and MP3)");
    }

    return done();
}

// CAF's codings other than stored samples ('alac', 'ulaw' and the like) are refused before
// libsndfile is shown the 'desc' chunk alone: some need chunks it would then not have.
Status checkCafFormat (const DeclaredSizes& sizes)
{
    if (sizes.kind != "CAF" || sizes.compression == "lpcm")
        return done();

    return failureProblem ("unsupported CAF encoding (format '" + sizes.compression
                           + "'; kelmsfold-render reads PCM and float)");
}

// AIFF-C's kinds of stored samples that the tool reads, each in the byte order its name says.
Status checkCompression (const DeclaredSizes& sizes)
{
    if (sizes.kind == "CAF" || sizes.compression.isEmpty()
        || juce::StringArray { "NONE", "twos", "sowt", "fl32", "FL32", "fl64", "FL64" }.contains (sizes.compression))
        return done();

    return failureProblem ("unsupported AIFF-C encoding (compression '" + sizes.compression
                           + "'; kelmsfold-render reads PCM and float)");
}

// libsndfile's own reason for a file it cannot open, said the tool's way.
Problem refused (const juce::String& reason, const DeclaredSizes& sizes)
{
    if (reason.containsIgnoreCase ("unknown format") || reason.containsIgnoreCase ("not recognised"))
        return failureProblem (juce::String ("not an audio file kelmsfold-render reads (") + formatsRead + ")");

    const auto kind = sizes.kind.isNotEmpty() ? sizes.kind + " file" : juce::String ("file");
    return failureProblem ("cannot read the " + kind + ": " + reason.trimCharactersAtEnd (". "));
}

// FLAC, Ogg, MP3: libsndfile reads the file whole, once its framing has been checked.
Result<std::unique_ptr<juce::AudioFormatReader>> openWhole (std::unique_ptr<juce::InputStream> stream)
{
    const auto framing = checkStreamFraming (*stream);

    if (! framing.ok())
        return framing.problem();

    if (! stream->setPosition (0))
        return failureProblem ("cannot read the file");

    auto opened = SndfileReader::open (std::move (stream));

    if (! opened.ok())
        return refused (opened.problem().message, {});

    if (auto status = unusable (*opened.value(), opened.value()->getFormatName(), false); ! status.ok())
        return status.problem();

    // Only a length that the header gave, and that the file's framing was of the format libsndfile
    // found (an MP3's ID3 tag ahead of FLAC, say, is not).
    if (framing.value().lengthPromised && framing.value().kind == opened.value()->getFormatName()
        && opened.value()->lengthInSamples != std::numeric_limits<sf_count_t>::max())
        opened.value()->takeLengthAsPromised();

    return std::unique_ptr<juce::AudioFormatReader> (std::move (opened.value()));
}

// A WAV, RF64, W64, AIFF or CAF file: libsndfile says from its format chunk alone how the samples are stored,
// then reads them where the walk over the header found them.
Result<std::unique_ptr<juce::AudioFormatReader>> openChunked (std::unique_ptr<juce::InputStream> stream,
                                                              const DeclaredSizes& sizes)
{
    if (auto status = checkCafFormat (sizes); ! status.ok())
        return status.problem();

    auto described = SndfileReader::open (std::make_unique<juce::MemoryInputStream> (headerAlone (sizes), true));

    if (! described.ok())
        return refused (described.problem().message, sizes);

    const auto& format = *described.value();

    if (auto status = unusable (format, sizes.kind, true); ! status.ok())
        return status.problem();

    if (auto status = checkCompression (sizes); ! status.ok())
        return status.problem();

    const auto frameBytes = format.frameBytes();

    if (auto status = checkNotCutShort (sizes, frameBytes, stream->getTotalLength()); ! status.ok())
        return status.problem();

    const auto frames = sizes.framesPromised >= 0 ? sizes.framesPromised : sizes.dataBytes / frameBytes;
    const SndfileReader::Headerless samples { sizes.dataStart, frames * frameBytes,
                                              (format.format() & SF_FORMAT_SUBMASK)
                                                  | (sizes.bigEndianSamples ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE),
                                              static_cast<int> (format.numChannels),
                                              static_cast<int> (std::llround (format.sampleRate)) };
    auto opened = SndfileReader::open (std::move (stream), samples);

    if (! opened.ok())
        return refused (opened.problem().message, sizes);

    return std::unique_ptr<juce::AudioFormatReader> (std::move (opened.value()));
}

Problem about (const juce::File& file, const juce::String& what)
{
    return failureProblem (what + ": " + file.getFullPathName());
}
} // namespace

Result<std::unique_ptr<juce::AudioFormatReader>> openAudioFile (const juce::File& file, juce::StringArray* notes)
{
    if (! file.existsAsFile())
        return failureProblem ("input file not found: " + file.getFullPathName());

    std::unique_ptr<juce::InputStream> stream = file.createInputStream();

    if (stream == nullptr)
        return failureProblem ("cannot read input file: " + file.getFullPathName());

    // Headers are read a few bytes at a time: through a buffer, not a system call each.
    stream = std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true);
    auto opened = openAudioStream (std::move (stream), notes);

    if (! opened.ok())
        return about (file, opened.problem().message);

    return opened;
}

Result<std::unique_ptr<juce::AudioFormatReader>> openAudioStream (std::unique_ptr<juce::InputStream> stream,
                                                                  juce::StringArray* notes)
{
    const auto declared = readDeclaredSizes (*stream);

    if (! declared.ok())
        return declared.problem();

    const auto& sizes = declared.value();
    auto opened = sizes.kind.isEmpty() ? openWhole (std::move (stream)) : openChunked (std::move (stream), sizes);

    if (opened.ok() && notes != nullptr)
        notes->addArray (sizes.notes);

    return opened;
}
juce::String whyReadFailed (const juce::AudioFormatReader& reader)
{
    const auto* file = dynamic_cast<const SndfileReader*> (&reader);
    return file != nullptr ? file->readProblem() : juce::String();
}
} // namespace kelmsfold::render
