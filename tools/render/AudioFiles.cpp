#include "tools/render/AudioFiles.h"

#include "common/JuceCompat.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <variant>
#include <vector>

namespace kelmsfold::render
{
namespace
{
OpenedWav refuse (const juce::String& error) { return { nullptr, error }; }

// Where the samples are and how they are stored, as the file's header describes them.
struct Layout
{
    juce::String kind; // "WAV", "RF64", "AIFF" or "AIFF-C", for messages
    bool isAiff = false;
    int channels = -1;
    double sampleRate = 0.0;
    int bits = -1;
    bool isFloat = false;
    bool littleEndian = true;
    juce::String unsupported; // the encoding, when it is one the tool does not read
    juce::int64 dataStart = -1;
    juce::int64 dataBytes = 0; // as the header declares them
    juce::int64 framesPromised = -1; // AIFF declares frames; WAV derives them from dataBytes
};

using Inspection = std::variant<Layout, juce::String>; // or what is wrong, without the path

// The file's bytes from a position on, as far as they go.
class Bytes
{
public:
    explicit Bytes (juce::InputStream& source) :
        stream (source),
        size (source.getTotalLength())
    {
    }

    juce::int64 fileSize() const { return size; }

    // count bytes at position into a buffer; false if the file ends before them.
    bool readAt (juce::int64 position, void* destination, int count)
    {
        return position >= 0 && position + count <= size && stream.setPosition (position)
            && stream.read (destination, count) == count;
    }

private:
    juce::InputStream& stream;
    juce::int64 size;
};

juce::uint32 le32 (const uint8_t* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint16 le16 (const uint8_t* p) { return juce::ByteOrder::littleEndianShort (p); }
juce::uint32 be32 (const uint8_t* p) { return juce::ByteOrder::bigEndianInt (p); }
juce::uint16 be16 (const uint8_t* p) { return juce::ByteOrder::bigEndianShort (p); }

bool isId (const uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// A chunk's four-character name as a message shows it, or its position if it is not text.
juce::String chunkName (const uint8_t* id, juce::int64 position)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return "chunk at byte " + juce::String (position);

    return "'" + juce::String (reinterpret_cast<const char*> (id), 4) + "' chunk";
}

juce::String runsPast (const Layout& layout, const uint8_t* id, juce::int64 position, juce::int64 declared,
                       juce::int64 left)
{
    return "the " + layout.kind + " file is damaged: its " + chunkName (id, position) + " says "
        + juce::String (declared) + " bytes, but only " + juce::String (juce::jmax<juce::int64> (0, left))
        + " are left in the file";
}

// The 80-bit extended float that AIFF stores its sample rate in.
double extendedToDouble (const uint8_t* p)
{
    const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
    const auto mantissa = (static_cast<juce::uint64> (be32 (p + 2)) << 32) | be32 (p + 6);

    if (exponent == 0x7fff)
        return std::numeric_limits<double>::infinity();

    const auto magnitude = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -magnitude : magnitude;
}

// The GUID tail that WAVE_FORMAT_EXTENSIBLE puts after a plain format tag.
const uint8_t extensibleGuidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

std::optional<juce::String> readWavFormat (Bytes& bytes, juce::int64 body, juce::uint32 size, Layout& layout)
{
    uint8_t f[40] = {};

    if (size < 16 || ! bytes.readAt (body, f, static_cast<int> (std::min<juce::uint32> (size, 40))))
        return "the " + layout.kind + " file is damaged: its 'fmt ' chunk is too short";

    auto tag = static_cast<int> (le16 (f));
    layout.channels = le16 (f + 2);
    layout.sampleRate = le32 (f + 4);
    layout.bits = le16 (f + 14);

    if (tag == 0xfffe)
    {
        if (size < 40)
            return "the " + layout.kind + " file is damaged: its extensible 'fmt ' chunk is too short";

        tag = std::memcmp (f + 26, extensibleGuidTail, sizeof (extensibleGuidTail)) == 0 ? le16 (f + 24) : -1;
    }

    layout.isFloat = tag == 3;

    if (tag != 1 && tag != 3)
        layout.unsupported = tag < 0 ? juce::String ("an extensible sub-format other than PCM or float")
                                     : "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);

    return std::nullopt;
}

// RIFF/WAVE or RF64/WAVE: the chunks up to the end the header gives, or the file's end.
Inspection inspectWav (Bytes& bytes, const uint8_t* head, bool isRf64)
{
    Layout layout;
    layout.kind = isRf64 ? "RF64" : "WAV";
    auto end = juce::jmin (bytes.fileSize(), static_cast<juce::int64> (le32 (head + 4)) + 8);
    auto position = static_cast<juce::int64> (12);
    std::optional<juce::int64> ds64DataBytes;

    if (isRf64)
    {
        uint8_t ds64[36];

        if (! bytes.readAt (12, ds64, 36) || ! isId (ds64, "ds64") || le32 (ds64 + 4) < 28)
            return juce::String ("the RF64 file is damaged: it has no 'ds64' chunk with its sizes");

        const auto wide = [&ds64] (int at) {
            return static_cast<juce::int64> ((static_cast<juce::uint64> (le32 (ds64 + at + 4)) << 32)
                                             | le32 (ds64 + at));
        };
        end = juce::jmin (bytes.fileSize(), wide (8) + 8);
        ds64DataBytes = wide (16);
        position = 20 + le32 (ds64 + 4);
    }

    bool haveFormat = false;

    while (position + 8 <= end)
    {
        uint8_t header[8];
        bytes.readAt (position, header, 8);
        const auto size = le32 (header + 4);
        const auto body = position + 8;

        if (isId (header, "data"))
        {
            layout.dataStart = body;
            layout.dataBytes = isRf64 && *ds64DataBytes > 0 ? *ds64DataBytes : static_cast<juce::int64> (size);
            position = body + layout.dataBytes + (layout.dataBytes & 1);
            continue;
        }

        if (body + size > bytes.fileSize())
            return runsPast (layout, header, position, size, bytes.fileSize() - body);

        if (isId (header, "fmt "))
        {
            if (auto problem = readWavFormat (bytes, body, size, layout))
                return *problem;

            haveFormat = true;
        }

        position = body + size + (size & 1);
    }

    if (! haveFormat)
        return "the " + layout.kind + " file has no 'fmt ' chunk";

    if (layout.dataStart < 0)
        return "the " + layout.kind + " file has no 'data' chunk";

    return layout;
}

std::optional<juce::String> readAiffCommon (Bytes& bytes, juce::int64 body, juce::uint32 size, Layout& layout)
{
    uint8_t c[22] = {};
    const auto wanted = layout.kind == "AIFF-C" ? 22 : 18;

    if (static_cast<int> (size) < wanted || ! bytes.readAt (body, c, wanted))
        return "the " + layout.kind + " file is damaged: its 'COMM' chunk is too short";

    layout.channels = be16 (c);
    layout.framesPromised = be32 (c + 2);
    layout.bits = be16 (c + 6);
    layout.sampleRate = extendedToDouble (c + 8);
    layout.littleEndian = false;

    if (layout.kind != "AIFF-C" || isId (c + 18, "NONE") || isId (c + 18, "twos"))
        return std::nullopt;

    if (isId (c + 18, "sowt"))
        layout.littleEndian = true;
    else if (isId (c + 18, "fl32") || isId (c + 18, "FL32") || isId (c + 18, "fl64") || isId (c + 18, "FL64"))
        layout.isFloat = true;
    else
        layout.unsupported = "compression " + chunkName (c + 18, body + 18).upToLastOccurrenceOf (" ", false, false);

    return std::nullopt;
}

// FORM/AIFF or FORM/AIFC, big-endian chunks padded to even sizes.
Inspection inspectAiff (Bytes& bytes, const uint8_t* head)
{
    Layout layout;
    layout.isAiff = true;
    layout.kind = isId (head + 8, "AIFC") ? "AIFF-C" : "AIFF";
    const auto end = juce::jmin (bytes.fileSize(), static_cast<juce::int64> (be32 (head + 4)) + 8);
    bool haveCommon = false;

    for (auto position = static_cast<juce::int64> (12); position + 8 <= end;)
    {
        uint8_t header[16];
        bytes.readAt (position, header, 8);
        const auto size = be32 (header + 4);
        const auto body = position + 8;

        if (isId (header, "SSND"))
        {
            if (size < 8 || ! bytes.readAt (body, header + 8, 8))
                return "the " + layout.kind + " file is damaged: its 'SSND' chunk is too short";

            const auto offset = static_cast<juce::int64> (be32 (header + 8));
            layout.dataStart = body + 8 + offset;
            layout.dataBytes = juce::jmax<juce::int64> (0, static_cast<juce::int64> (size) - 8 - offset);
        }
        else if (body + size > bytes.fileSize())
        {
            return runsPast (layout, header, position, size, bytes.fileSize() - body);
        }
        else if (isId (header, "COMM"))
        {
            if (auto problem = readAiffCommon (bytes, body, size, layout))
                return *problem;

            haveCommon = true;
        }

        position = body + size + (size & 1);
    }

    if (! haveCommon)
        return "the " + layout.kind + " file has no 'COMM' chunk";

    if (layout.dataStart < 0)
        return "the " + layout.kind + " file has no 'SSND' chunk";

    return layout;
}

// Chooses the reading by the first bytes, whatever the file's name says.
Inspection inspect (Bytes& bytes)
{
    uint8_t head[12] = {};
    const bool whole = bytes.readAt (0, head, 12);

    if (! whole)
        bytes.readAt (0, head, static_cast<int> (juce::jmin<juce::int64> (4, bytes.fileSize())));

    if (whole && isId (head + 8, "WAVE") && (isId (head, "RIFF") || isId (head, "RF64")))
        return inspectWav (bytes, head, isId (head, "RF64"));

    if (whole && isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        return inspectAiff (bytes, head);

    if (isId (head, "fLaC"))
        return juce::String ("FLAC files are not read by kelmsfold-render (convert it to WAV or AIFF)");

    return juce::String ("not an audio file kelmsfold-render reads (WAV, RF64, AIFF or AIFF-C)");
}

juce::String rateText (double rate)
{
    return std::abs (rate - std::round (rate)) < 1e-9 ? juce::String (static_cast<juce::int64> (std::round (rate)))
                                                      : juce::String (rate, 3);
}

// What the tool cannot render from, in the order a person would fix it.
std::optional<juce::String> unusable (const Layout& layout)
{
    if (layout.channels == 0)
        return "the " + layout.kind + " file is damaged: its header says it has 0 channels";

    if (layout.bits == 0)
        return "the " + layout.kind + " file is damaged: its header says 0 bits per sample";

    if (! (layout.sampleRate >= minimumSampleRate && layout.sampleRate <= maximumSampleRate))
        return "the file's sample rate " + rateText (layout.sampleRate) + " Hz is out of range ("
            + rateText (minimumSampleRate) + " to " + rateText (maximumSampleRate) + " Hz)";

    if (layout.channels > 2)
        return "the input must be mono or stereo, not " + juce::String (layout.channels) + " channels";

    const auto bits = layout.bits;
    const bool supported =
        layout.isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

    if (layout.unsupported.isNotEmpty())
        return "unsupported " + layout.kind + " encoding (" + layout.unsupported
            + "; kelmsfold-render reads PCM and float)";

    if (! supported)
        return "unsupported " + layout.kind + " sample format (" + juce::String (bits) + "-bit "
            + (layout.isFloat ? "float" : "PCM") + ")";

    return std::nullopt;
}

juce::int64 bytesPerFrame (const Layout& layout)
{
    return static_cast<juce::int64> (layout.channels) * (layout.bits / 8);
}

// The reader would fill what the file lacks with silence: a file cut short (by a copy that failed,
// say) is an error, not a quiet render.
std::optional<juce::String> cutShort (const Layout& layout, juce::int64 fileSize)
{
    const auto frameBytes = bytesPerFrame (layout);
    const auto promised = layout.framesPromised >= 0 ? layout.framesPromised : layout.dataBytes / frameBytes;
    const auto held = juce::jmin (layout.dataBytes, fileSize - layout.dataStart) / frameBytes;

    if (held >= promised)
        return std::nullopt;

    return "the " + layout.kind + " file is cut short: its header promises " + juce::String (promised)
        + " frames, the file holds at most " + juce::String (juce::jmax<juce::int64> (0, held));
}

// 64-bit float samples, which JUCE's readers refuse: converted to float as they are read.
class Float64Reader : public juce::AudioFormatReader
{
public:
    Float64Reader (juce::InputStream* source, const Layout& layout) :
        juce::AudioFormatReader (source, layout.kind),
        start (layout.dataStart),
        littleEndian (layout.littleEndian)
    {
        sampleRate = layout.sampleRate;
        bitsPerSample = 64;
        lengthInSamples =
            layout.framesPromised >= 0 ? layout.framesPromised : layout.dataBytes / bytesPerFrame (layout);
        numChannels = static_cast<unsigned int> (layout.channels);
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        const auto channels = static_cast<int> (numChannels);
        const auto frameBytes = static_cast<size_t> (channels) * sizeof (double);
        std::vector<uint8_t> frame (frameBytes);

        if (numSamples <= 0 || ! input->setPosition (start + startSampleInFile * static_cast<juce::int64> (frameBytes)))
            return numSamples <= 0;

        for (int i = 0; i < numSamples; ++i)
        {
            if (input->read (frame.data(), static_cast<int> (frameBytes)) != static_cast<int> (frameBytes))
                return false;

            for (int channel = 0; channel < juce::jmin (channels, numDestChannels); ++channel)
                if (auto* destination = reinterpret_cast<float*> (destChannels[channel]))
                    destination[startOffsetInDestBuffer + i] =
                        static_cast<float> (sampleAt (frame.data() + static_cast<size_t> (channel) * sizeof (double)));
        }

        return true;
    }

private:
    double sampleAt (const uint8_t* p) const
    {
        const auto bits = littleEndian ? juce::ByteOrder::littleEndianInt64 (p) : juce::ByteOrder::bigEndianInt64 (p);
        double value = 0.0;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    juce::int64 start;
    bool littleEndian;
};

std::unique_ptr<juce::AudioFormatReader> readerFor (std::unique_ptr<juce::InputStream> stream, const Layout& layout)
{
    if (layout.isFloat && layout.bits == 64)
        return std::make_unique<Float64Reader> (stream.release(), layout);

    if (layout.isAiff)
        return std::unique_ptr<juce::AudioFormatReader> (
            juce::AiffAudioFormat().createReaderFor (stream.release(), true));

    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
}

// JUCE's readers walk the header their own way: a reading that disagrees with the one checked
// here would render something else than the file holds.
bool agrees (const juce::AudioFormatReader& reader, const Layout& layout)
{
    const auto frames = layout.framesPromised >= 0 ? layout.framesPromised : layout.dataBytes / bytesPerFrame (layout);
    return static_cast<int> (reader.numChannels) == layout.channels && reader.lengthInSamples == frames
        && static_cast<int> (reader.bitsPerSample) == layout.bits && reader.usesFloatingPointData == layout.isFloat;
}
} // namespace

OpenedWav openWav (const juce::File& file)
{
    if (! file.existsAsFile())
        return refuse ("input file not found: " + file.getFullPathName());

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return refuse ("cannot read input file: " + file.getFullPathName());

    Bytes bytes (*stream);
    const auto inspection = inspect (bytes);

    if (const auto* problem = std::get_if<juce::String> (&inspection))
        return refuse (*problem + ": " + file.getFullPathName());

    const auto& layout = std::get<Layout> (inspection);
    const auto fileSize = bytes.fileSize();

    if (auto problem = unusable (layout))
        return refuse (*problem + ": " + file.getFullPathName());

    if (auto problem = cutShort (layout, fileSize))
        return refuse (*problem + ": " + file.getFullPathName());

    stream->setPosition (0);
    auto reader = readerFor (std::move (stream), layout);

    if (reader == nullptr || ! agrees (*reader, layout))
        return refuse ("cannot make sense of the " + layout.kind + " file's header: " + file.getFullPathName());

    return { std::move (reader), {} };
}

std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error)
{
    auto opened = openWav (file);
    error = opened.error;

    if (opened.reader == nullptr)
        return std::nullopt;

    auto& reader = *opened.reader;

    if (reader.lengthInSamples > std::numeric_limits<int>::max() - 1)
    {
        error = "input file too long: " + file.getFullPathName();
        return std::nullopt;
    }

    LoadedAudio audio;
    audio.sampleRate = reader.sampleRate;
    const auto length = static_cast<int> (reader.lengthInSamples);
    audio.samples.setSize (static_cast<int> (reader.numChannels), length);

    if (! reader.read (&audio.samples, 0, length, 0, true, true))
    {
        error = "cannot read the samples of " + file.getFullPathName();
        return std::nullopt;
    }

    return audio;
}

juce::File temporaryFileBeside (const juce::File& destination)
{
    return destination.getSiblingFile ("." + destination.getFileName() + ".partial-"
                                       + juce::String::toHexString (juce::Random().nextInt()));
}

bool replaceFileWith (const juce::File& destination, const std::function<bool (const juce::File&)>& write,
                      juce::String& error)
{
    if (! destination.getParentDirectory().isDirectory())
    {
        error = "no such folder for " + destination.getFullPathName();
        return false;
    }

    const auto temporary = temporaryFileBeside (destination);

    bool written = false;

    try
    {
        written = write (temporary);
    }
    catch (...)
    {
        temporary.deleteFile();
        throw;
    }

    if (! written || ! temporary.moveFileTo (destination))
    {
        temporary.deleteFile();
        error = "cannot write " + destination.getFullPathName();
        return false;
    }

    return true;
}

bool writeFloatWav (const juce::File& destination, const juce::AudioBuffer<float>& samples, double sampleRate,
                    juce::String& error)
{
    return replaceFileWith (
        destination,
        [&] (const juce::File& temporary)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary);

            if (! stream->openedOk())
                return false;

            auto writer = JuceCompat::createWavWriter (std::move (stream), sampleRate, samples.getNumChannels(), 32);

            if (writer == nullptr)
                return false;

            // The writer completes the header when it is destroyed, before the file is moved.
            return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        },
        error);
}
} // namespace kelmsfold::render
