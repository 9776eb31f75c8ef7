// The command-line host's input files, byte by byte as other programs write them, and the
// waveform picture it draws: run as a separate process, as a user runs it.

#include "tests/support/AudioFileAccess.h"
#include "tests/support/RenderToolRun.h"
#include "tools/render/input/AudioFiles.h"
#include "tools/render/report/WaveformPlot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <string_view>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Builds audio files in memory, byte by byte, writes them to a folder of the test's own, runs the
// render tool on them as a separate process, and judges its exit code, its message and the file it
// leaves. An Encoding chooses the container and sample format, encode turns a known ramp into a
// whole file of that kind, and the fixture's write puts it on disk. The damage tests change copies
// of such files at fixed offsets, so the layout encode produces and those offsets have to change
// together. The last two tests take their input from external encoders and from a plain tone
// instead.
const juce::File renderTool { KELMSFOLD_RENDER_TOOL };

using render_tool::run;

// A file's bytes as the test builds them.
class Bytes
{
public:
    // Copies the characters without the closing zero, so a chunk ID takes exactly four bytes;
    // where a file needs a zero byte, it is added with byte().
    Bytes& text (const char* characters)
    {
        data.append (characters, std::strlen (characters));
        return *this;
    }

    // Lowest byte first, and no more than size bytes of the value: le (0x0102, 2) gives 02 01.
    // Higher bytes are dropped, which is what lets negative PCM codes, widened to 64 bits, go
    // through here.
    Bytes& le (juce::uint64 value, int size)
    {
        for (int i = 0; i < size; ++i)
            byte (static_cast<uint8_t> (value >> (8 * i)));

        return *this;
    }

    // The same low bytes as le, highest first: be (0x0102, 2) gives 01 02.
    Bytes& be (juce::uint64 value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            byte (static_cast<uint8_t> (value >> (8 * i)));

        return *this;
    }

    // The 80-bit extended float of AIFF's sample rate, for whole rates.
    Bytes& extended (juce::uint32 rate)
    {
        // Finds the highest set bit, so the rate must not be zero. For 44100 that is bit 15: the
        // exponent field is 16383 + 15 = 16398, and the mantissa is 44100 shifted left by 48,
        // which puts its top bit at bit 63, where this format keeps an explicit leading one.
        int exponent = 31;

        while ((rate >> exponent) == 0)
            --exponent;

        be (static_cast<juce::uint64> (exponent) + 16383, 2);
        return be (static_cast<juce::uint64> (rate) << (63 - exponent), 8);
    }

    Bytes& append (const Bytes& other)
    {
        data.append (other.data.getData(), other.data.getSize());
        return *this;
    }

    Bytes& byte (uint8_t value)
    {
        data.append (&value, 1);
        return *this;
    }

    size_t size() const { return data.getSize(); }

    // Public because sizes known only at the end, and the damage done by the tests, are written
    // straight into bytes already appended.
    juce::MemoryBlock data;
};

// How a test file stores its samples.
enum class Container
{
    wav,
    wavExtensible,
    rf64,
    aiff,
    aifc
};

// The defaults describe 16-bit integer stereo at 44100 Hz, so a table row needs to give just what
// differs. The fields are filled by position: their order is part of every such row.
struct Encoding
{
    Container container = Container::wav;
    int bits = 16;
    bool isFloat = false;
    const char* compression = "NONE"; // AIFF-C only
    int channels = 2;
    juce::uint32 sampleRate = 44100;
};

// Short enough to count by hand: in 16-bit stereo it is 96 * 4 = 384 bytes of samples, the figure
// behind the frame counts in the error messages expected below.
constexpr int rampLength = 96;

// A ramp from -0.9 to 0.9 on the left and the other way on the right.
float rampSample (int channel, int frame)
{
    // Frame 0 gives -0.9 and frame 95 gives 0.9. Staying clear of full scale means that no PCM
    // code overflows its width, and the opposite signs on the two channels make a swap of channels
    // show up as a large difference.
    const auto value = -0.9f + 1.8f * static_cast<float> (frame) / static_cast<float> (rampLength - 1);
    return channel == 0 ? value : -value;
}

// A PCM sample of that many bits for a value; what the tool should read back is code / 2^(bits-1).
juce::int64 pcmCode (float value, int bits) { return std::llround (value * std::ldexp (1.0, bits - 1)); }

// Byte order follows the container, except in AIFF-C, where the compression type decides: "sowt"
// is the little-endian one, while the rest, and plain AIFF, are big-endian.
bool littleEndianSamples (const Encoding& encoding)
{
    const auto container = encoding.container;
    return container == Container::wav || container == Container::wavExtensible || container == Container::rf64
        || std::strcmp (encoding.compression, "sowt") == 0;
}

// Interleaves the samples, channel by channel within a frame. Each becomes a 64-bit word first,
// whatever its format, so that one pair of calls at the end settles both its width and its byte
// order.
Bytes sampleBytes (const Encoding& encoding, int frames)
{
    Bytes samples;
    const auto size = encoding.bits / 8;
    const bool little = littleEndianSamples (encoding);
    const auto aiff = encoding.container == Container::aiff || encoding.container == Container::aifc;

    for (int frame = 0; frame < frames; ++frame)
    {
        for (int channel = 0; channel < encoding.channels; ++channel)
        {
            const auto value = rampSample (channel, frame);
            juce::uint64 word = 0;

            if (encoding.isFloat && encoding.bits == 64)
            {
                // Widened before its bits are copied: a 64-bit file then holds exactly the float
                // value the test compares with later.
                const auto wide = static_cast<double> (value);
                std::memcpy (&word, &wide, 8);
            }
            else if (encoding.isFloat)
            {
                // Copied by way of a 32-bit integer, so that the four bytes land in the low half
                // of the word, where le and be take them from.
                juce::uint32 single = 0;
                std::memcpy (&single, &value, 4);
                word = single;
            }
            else if (encoding.bits == 8 && ! aiff)
                word = static_cast<juce::uint64> (pcmCode (value, 8) + 128); // WAV's 8-bit is unsigned
            else
                word = static_cast<juce::uint64> (pcmCode (value, encoding.bits));

            // A negative code has become a large unsigned word by now, but its low bytes are still
            // the two's complement sample: -1 in 16 bits is written as ff ff.
            if (little)
                samples.le (word, size);
            else
                samples.be (word, size);
        }
    }

    return samples;
}

// The size field counts the body alone, neither the eight header bytes nor the pad. A body of 17
// bytes declares 17 and takes up 8 + 17 + 1 = 26.
Bytes chunk (const char* id, const Bytes& body, bool bigEndian = false)
{
    Bytes bytes;
    bytes.text (id);

    if (bigEndian)
        bytes.be (body.size(), 4);
    else
        bytes.le (body.size(), 4);

    bytes.append (body);

    // Chunks start at even offsets in both RIFF and AIFF; without the pad byte, a reader would
    // look for the next ID one byte too late.
    if (body.size() % 2 == 1)
        bytes.byte (0);

    return bytes;
}

// The body of the 'fmt ' chunk: 16 bytes for a plain WAV, 40 for the extensible form. The field
// order is what the offsets in the damage test count on.
Bytes wavFormat (const Encoding& encoding)
{
    // One frame over all its channels: 4 bytes for 16-bit stereo, hence 176400 bytes a second at
    // 44100 Hz.
    const auto frameBytes = static_cast<juce::uint64> (encoding.channels * encoding.bits / 8);
    const auto tag = encoding.isFloat ? 3 : 1;
    Bytes format;
    format.le (encoding.container == Container::wavExtensible ? 0xfffe : tag, 2)
        .le (static_cast<juce::uint64> (encoding.channels), 2)
        .le (encoding.sampleRate, 4)
        .le (encoding.sampleRate * frameBytes, 4)
        .le (frameBytes, 2)
        .le (static_cast<juce::uint64> (encoding.bits), 2);

    if (encoding.container == Container::wavExtensible)
    {
        // The extension is 22 bytes: the valid bits (2), the speaker mask (4) and the GUID (16).
        // The mask is 4, front centre, for mono, and 3, front left and right, for stereo.
        format.le (22, 2).le (static_cast<juce::uint64> (encoding.bits), 2).le (encoding.channels == 1 ? 4 : 3, 4);
        // The sub-format GUID: the plain format tag, then the fixed tail.
        format.le (static_cast<juce::uint64> (tag), 4).le (0, 2).le (0x0010, 2);
        // The GUID's last eight bytes are a plain byte sequence, not a little-endian number, so
        // they are written in reading order.
        format.be (0x800000aa00389b71, 8);
    }

    return format;
}

// A whole file of the ramp, frames long, in that encoding.
Bytes encode (const Encoding& encoding, int frames = rampLength)
{
    const auto samples = sampleBytes (encoding, frames);
    Bytes file;

    if (encoding.container == Container::aiff || encoding.container == Container::aifc)
    {
        const bool compressed = encoding.container == Container::aifc;
        Bytes common;
        common.be (static_cast<juce::uint64> (encoding.channels), 2)
            .be (static_cast<juce::uint64> (frames), 4)
            .be (static_cast<juce::uint64> (encoding.bits), 2)
            .extended (encoding.sampleRate);

        // This brings the COMM body from 18 to 23 bytes; being odd, it gets its pad byte from
        // chunk.
        if (compressed)
            common.text (encoding.compression).byte (0); // an empty name, padded

        Bytes sound;
        // The two zeros are SSND's offset and block size: the samples begin right after them. They
        // belong to the chunk's size but not to the audio.
        sound.be (0, 4).be (0, 4).append (samples);
        Bytes body;
        body.text (compressed ? "AIFC" : "AIFF");

        if (compressed)
            body.append (chunk ("FVER", Bytes().be (0xa2805140, 4), true));

        body.append (chunk ("COMM", common, true)).append (chunk ("SSND", sound, true));
        return file.append (chunk ("FORM", body, true));
    }

    // An odd-sized chunk before the samples: its pad byte must be skipped.
    Bytes body;
    // The form type counts towards the outer chunk's size, so it is the first thing in the body,
    // which starts at byte 8 of the finished file.
    body.text ("WAVE");

    if (encoding.container == Container::rf64) // the sizes go in the ds64 chunk, filled in below
        body.append (chunk (
            "ds64", Bytes().le (0, 8).le (samples.size(), 8).le (static_cast<juce::uint64> (frames), 8).le (0, 4)));

    body.append (chunk ("fmt ", wavFormat (encoding)));
    // The ISFT text is 5 bytes with its closing zero, which makes the LIST body 8 + 4 + 5 = 17
    // bytes.
    body.append (chunk ("LIST", Bytes().text ("INFOISFT").le (5, 4).text ("test").byte (0)));

    if (encoding.container == Container::rf64)
    {
        // Written by hand because chunk would put the true size here; in RF64 the 32-bit field is
        // all ones and the real size is the one in ds64.
        body.text ("data").le (0xffffffff, 4).append (samples);
        for (size_t i = 0; i < 8; ++i) // the whole size, after "WAVEds64" and the chunk's own size
            body.data[12 + i] = static_cast<char> (static_cast<juce::uint64> (body.size()) >> (8 * i));

        return file.text ("RF64").le (0xffffffff, 4).append (body);
    }

    body.append (chunk ("data", samples));

    return file.append (chunk ("RIFF", body));
}

// Gives each test a folder of its own, so that names can repeat between tests and an output found
// there can only come from the running test.
class RenderInput : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (renderTool.existsAsFile()) << renderTool.getFullPathName();
        // createTempFile only picks an unused name; the folder itself is made by the next line.
        folder = juce::File::createTempFile ("kelmsfold-input");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Fails the test without stopping it, since a function that returns a value cannot use the
    // ASSERT macros.
    juce::File write (const juce::String& name, const Bytes& bytes) const
    {
        auto destination = file (name);
        // JUCE deletes a file given no data: an empty file is created on its own.
        EXPECT_TRUE (bytes.size() == 0 ? destination.create().wasOk()
                                       : destination.replaceWithData (bytes.data.getData(), bytes.size()));
        return destination;
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderInput, EveryEncodingGivesBackItsSamples)
{
    struct GoodCase
    {
        const char* name; // also the file's name: the content, not the extension, decides
        Encoding encoding;
    };

    // Fields left out keep their defaults. The empty compression strings are placeholders, there
    // to reach the channel count after them; encode writes a compression type for AIFF-C alone.
    const std::vector<GoodCase> cases {
        { "pcm8-mono.wav", { Container::wav, 8, false, "", 1 } },
        { "pcm16.wav", { Container::wav, 16 } },
        { "pcm24.wav", { Container::wav, 24 } },
        { "pcm32.wav", { Container::wav, 32 } },
        { "float32.wav", { Container::wav, 32, true } },
        { "float64.wav", { Container::wav, 64, true } },
        { "float64-mono-at-96k.wav", { Container::wav, 64, true, "", 1, 96000 } },
        { "extensible-pcm24.wav", { Container::wavExtensible, 24 } },
        { "extensible-float32-mono.wav", { Container::wavExtensible, 32, true, "", 1 } },
        { "extensible-float64.wav", { Container::wavExtensible, 64, true } },
        { "rf64-pcm16.wav", { Container::rf64, 16 } },
        { "rf64-float32.wav", { Container::rf64, 32, true } },
        { "aiff-pcm16.aiff", { Container::aiff, 16 } },
        { "aiff-pcm8-mono.aif", { Container::aiff, 8, false, "", 1 } },
        { "aiff-pcm24-named-wav.wav", { Container::aiff, 24 } },
        { "aiff-pcm32.aiff", { Container::aiff, 32 } },
        { "aifc-sowt16.aifc", { Container::aifc, 16, false, "sowt" } },
        { "aifc-none24.aifc", { Container::aifc, 24, false, "NONE" } },
        { "aifc-fl32.aifc", { Container::aifc, 32, true, "fl32" } },
        { "aifc-fl64-mono.aifc", { Container::aifc, 64, true, "fl64", 1 } },
        { "wav-named-aiff.aiff", { Container::wav, 16 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = write (c.name, encode (c.encoding));
        const auto output = file (juce::String ("out-") + c.name + ".wav");
        // The comparison below needs output that is the input itself: no effect mixed in, no
        // frames after the end, and 32-bit float, so that writing the result does not round 24-bit
        // and wider samples again.
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--tail", "0", "--bits", "32f" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto read = audio_file_access::read (output);
        ASSERT_TRUE (read.ok()) << read.problem().message;
        const auto* rendered = &read.value();
        // These two must hold before the loops index the rendered buffer by the encoding's
        // channels and the ramp's length.
        ASSERT_EQ (rendered->samples.getNumChannels(), c.encoding.channels);
        ASSERT_EQ (rendered->samples.getNumSamples(), rampLength);
        EXPECT_EQ (rendered->sampleRate, c.encoding.sampleRate);

        // PCM comes back as its code over full scale; float as it was. Within half a step of
        // the format, and float's own rounding.
        const auto pcmStep = c.encoding.isFloat ? 0.0 : std::ldexp (1.0, 1 - c.encoding.bits);
        // One figure for the whole file, so that a wrong byte order gives a single failure and not
        // one for every sample.
        float worst = 0.0f;

        for (int channel = 0; channel < c.encoding.channels; ++channel)
        {
            for (int frame = 0; frame < rampLength; ++frame)
            {
                const auto value = rampSample (channel, frame);
                // For PCM the rounding made when the file was built is part of the expectation. In
                // 8 bits 0.9 becomes code 115, and 115 / 128 = 0.8984375 is what must come back,
                // not 0.9.
                const auto expected = c.encoding.isFloat
                    ? static_cast<double> (value)
                    : static_cast<double> (pcmCode (value, c.encoding.bits)) * pcmStep;
                worst = std::max (
                    worst, static_cast<float> (std::abs (rendered->samples.getSample (channel, frame) - expected)));
            }
        }

        // For 8 bits the step is 1/128, which allows a difference of about 0.00008; being one code
        // off would be 0.0078, and fails.
        EXPECT_LE (worst, 1.0e-6f + pcmStep * 0.01) << "largest difference from the file's samples";
    }
}

// Each row breaks one file in its own way and names the words the tool must use for it. The checks
// after the run are the same for all: exit code 1, one line that ends with the input's path, and
// no output file.
TEST_F (RenderInput, DamagedOrForeignFilesAreOneLineErrorsAndNoRender)
{
    const Encoding stereo16;
    const auto good = encode (stereo16);

    // The good file with a few bytes written over, or cut.
    const auto patched = [] (Bytes bytes, size_t at, juce::uint64 value, int size, bool bigEndian = false)
    {
        // The file comes in by value, so the bytes written over are those of a copy, and one good
        // file serves many rows.
        auto* data = static_cast<uint8_t*> (bytes.data.getData());

        // Big-endian only turns the positions round: the lowest byte of the value goes to the last
        // of the size places.
        for (int i = 0; i < size; ++i)
            data[at + static_cast<size_t> (bigEndian ? size - 1 - i : i)] = static_cast<uint8_t> (value >> (8 * i));

        return bytes;
    };
    const auto cut = [] (Bytes bytes, size_t size)
    {
        bytes.data.setSize (size);
        return bytes;
    };
    // A correct RIFF and 'fmt ' chunk, then a chunk that says it has the declared number of bytes
    // but holds four, and no 'data' chunk. With 4 the chunk is sound and the data is what is
    // absent; with more, the chunk runs past the end.
    const auto withChunkBeforeData = [&stereo16] (const char* id, juce::uint32 declared)
    {
        Bytes body;
        body.text ("WAVE").append (chunk ("fmt ", wavFormat (stereo16))).text (id).le (declared, 4).text ("abcd");
        return Bytes().append (chunk ("RIFF", body));
    };

    // Offsets into the WAV file built by encode: fmt at 12, its fields from 20.
    constexpr size_t channelsAt = 22, rateAt = 24, bitsAt = 34;
    const auto aiff = encode ({ Container::aiff, 16 });
    constexpr size_t aiffFramesAt = 22, aiffRateAt = 28; // in COMM, which follows FORM....AIFF at 12
    const auto rf64 = encode ({ Container::rf64, 16 });

    struct DamagedCase
    {
        const char* name;
        Bytes bytes;
        const char* message;
    };

    // The frame counts follow from the layout. The good WAV has its samples from byte 70 and is
    // 454 bytes long; cut by 100, it keeps 284 bytes of them, or 71 frames of 4 bytes. The RF64
    // row declares 384 + 40 = 424 bytes, or 106 frames, where 96 are present.
    const std::vector<DamagedCase> cases {
        { "text", Bytes().text ("this is not audio at all"), "not an audio file kelmsfold-render reads (WAV" },
        { "empty", Bytes(), "not an audio file kelmsfold-render reads" },
        { "riff but not wave", patched (good, 8, 0x20495641, 4), "not an audio file kelmsfold-render reads" },
        { "flac header alone", Bytes().text ("fLaC").le (0x22000000, 4), "not an audio file kelmsfold-render reads" },
        { "zero channels", patched (good, channelsAt, 0, 2), "cannot read the WAV file: Channel count is zero" },
        { "three channels", patched (good, channelsAt, 3, 2), "the input must be mono or stereo, not 3 channels" },
        { "zero bits", patched (good, bitsAt, 0, 2),
          "cannot read the WAV file: File contains data in an unimplemented" },
        { "rate too low", patched (good, rateAt, 100, 4), "the file's sample rate 100 Hz is out of range" },
        { "rate too high", patched (good, rateAt, 1000000, 4), "the file's sample rate 1000000 Hz is out of range" },
        { "aiff rate too low", patched (aiff, aiffRateAt, 0x400afa00, 4, true), // 4000 Hz as an extended float
          "the file's sample rate 4000 Hz is out of range" },
        { "wav data cut short", cut (good, good.size() - 100),
          "the WAV file is cut short: its header promises 96 frames, the file holds at most 71" },
        { "aiff frames beyond its SSND", patched (aiff, aiffFramesAt, rampLength + 1, 4, true),
          "the AIFF file is cut short: its header promises 97 frames, the file holds at most 96" },
        { "aiff file cut", cut (aiff, aiff.size() - 4), "the AIFF file is cut short: its header promises 96 frames" },
        { "rf64 data size beyond the file", patched (rf64, 28, 4u * rampLength + 40, 8),
          "the RF64 file is cut short: its header promises 106 frames, the file holds at most 96" },
        { "rf64 without ds64", patched (rf64, 12, 0x4b4e554a, 4), "the RF64 file is damaged: it has no 'ds64' chunk" },
        { "no fmt chunk",
          Bytes().append (chunk ("RIFF", Bytes().text ("WAVE").append (chunk ("data", Bytes().le (0, 4))))),
          "the WAV file has no 'fmt ' chunk before its 'data' chunk" },
        { "chunk past the end", withChunkBeforeData ("LIST", 100000),
          "the WAV file is damaged: its 'LIST' chunk says 100000 bytes, but only 4 are left in the file" },
        { "no data chunk", withChunkBeforeData ("LIST", 4), "the WAV file has no 'data' chunk" },
        { "adpcm wav, damaged", patched (good, 20, 2, 2), "cannot read the WAV file: Error in ADPCM WAV file" },
        { "mu-law wav", patched (patched (good, 20, 7, 2), bitsAt, 8, 2), "unsupported WAV encoding (U-Law" },
        { "16-bit float", patched (good, 20, 3, 2), "cannot read the WAV file: " },
        { "aifc mu-law", encode ({ Container::aifc, 16, false, "ulaw" }), "unsupported AIFF-C encoding (U-Law" },
        { "aifc unread compression", encode ({ Container::aifc, 16, false, "in24" }),
          "unsupported AIFF-C encoding (compression 'in24'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The AIFF and RF64 rows get a .wav name too, so the kind of file named in their messages
        // has to come from the content.
        const auto input = write (juce::String (c.name).replaceCharacter (' ', '-') + ".wav", c.bytes);
        const auto output = file (juce::String ("out-") + c.name + ".wav");
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName() });

        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // The path at the end tells the user which file is meant, and the check would also catch
        // anything printed after the message.
        EXPECT_TRUE (result.output.trimEnd().endsWith (input.getFullPathName())) << result.output;
        EXPECT_FALSE (result.output.trimEnd().containsChar ('\n')) << "one line of error";
        EXPECT_FALSE (output.exists());
    }
}

// Sizes that a writer which streams never came back to fill in (a recorder stopped early, a pipe):
// read to the end of the file, as other tools do, with a note; the render is that of the finished
// file. Sizes that no file can have are one-line errors, never a crash.
TEST_F (RenderInput, UnfinishedSizesAreReadToTheEndAndImpossibleOnesRefused)
{
    const auto patched = [] (Bytes bytes, size_t at, juce::uint64 value, int size, bool bigEndian = false)
    {
        auto* data = static_cast<uint8_t*> (bytes.data.getData());

        for (int i = 0; i < size; ++i)
            data[at + static_cast<size_t> (bigEndian ? size - 1 - i : i)] = static_cast<uint8_t> (value >> (8 * i));

        return bytes;
    };

    const auto wav = encode ({ Container::wav, 16 });
    const auto rf64 = encode ({ Container::rf64, 16 });
    const auto aiff = encode ({ Container::aiff, 16 });
    // Returns the run together with the output's bytes, so that two renders can be compared whole.
    // Where the tool wrote no file the block stays empty, and the exit code tells the two
    // situations apart.
    const auto renderOf = [this] (const juce::String& name, const Bytes& bytes)
    {
        const auto output = file ("out-" + name + ".wav");
        const auto result = run ({ "--input", write (name + ".wav", bytes).getFullPathName(), "--output",
                                   output.getFullPathName(), "--set", "mix=0", "--tail", "0" });
        juce::MemoryBlock rendered;
        output.loadFileAsData (rendered);
        return std::pair { result, rendered };
    };

    // Where a chunk's size field is: four bytes after its ID.
    const auto sizeOf = [] (const Bytes& bytes, const char* id)
    {
        const std::string_view all (static_cast<const char*> (bytes.data.getData()), bytes.size());
        // The search starts at 12, past the outer ID, its size and the form type. In the WAV built
        // here 'data' is at 62, so its size field is at 66.
        return all.find (id, 12) + 4;
    };
    const auto wavData = sizeOf (wav, "data");
    const auto aiffSound = sizeOf (aiff, "SSND");

    // RIFF's and FORM's sizes at 4; RF64's ds64 sizes at 20 (RIFF) and 28 (data).
    struct Unfinished
    {
        const char* name;
        Bytes bytes;
        // A reference to one of the files built above, which outlive the table; the damaged bytes
        // next to it are a copy.
        const Bytes& finished;
        const char* note;
    };

    // Both 0 and all ones stand for a size that was never written, in either byte order, and in
    // RF64 over all 64 bits. The RF64 row unsets both ds64 sizes at once, as the 32-bit fields
    // already hold all ones.
    const Unfinished unfinished[] {
        { "riff-size-0", patched (wav, 4, 0, 4), wav, "RIFF size is 0" },
        { "riff-size-unset", patched (wav, 4, 0xffffffff, 4), wav, "RIFF size is 0xFFFFFFFF" },
        { "data-size-unset", patched (wav, wavData, 0xffffffff, 4), wav, "'data' size was never filled in" },
        { "riff-and-data-0", patched (patched (wav, 4, 0, 4), wavData, 0, 4), wav, "'data' size was never filled in" },
        { "rf64-sizes-unset", patched (patched (rf64, 20, ~juce::uint64 { 0 }, 8), 28, ~juce::uint64 { 0 }, 8), rf64,
          "'data' size was never filled in" },
        { "aiff-form-0", patched (aiff, 4, 0, 4, true), aiff, "FORM size is 0" },
        { "aiff-ssnd-unset", patched (aiff, aiffSound, 0xffffffff, 4, true), aiff, "'SSND' size was never filled in" },
    };

    for (const auto& c : unfinished)
    {
        SCOPED_TRACE (c.name);
        const auto [result, rendered] = renderOf (c.name, c.bytes);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("kelmsfold-render: note: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.note)) << result.output;
        // The suffix gives the second render its own input and output names, so that it cannot
        // overwrite the files of the first.
        EXPECT_EQ (rendered, renderOf (juce::String (c.name) + "-finished", c.finished).second)
            << "the same render as the finished file's";
    }

    // A RIFF size past the file's end reads to the end; sizes no file can hold are errors.
    struct Impossible
    {
        const char* name;
        Bytes bytes;
        int exitCode;
        const char* message;
    };

    // The sizes sit where arithmetic breaks: 0x7ffffffffffffff9 is 2^63 - 7, so adding even a
    // chunk header's 8 bytes leaves the signed 64-bit range. 2^64 - 2 is one less than the unset
    // value, so it has to count as a real, impossible size. In the last row ds64 itself claims to
    // reach beyond the file, which leaves no chunk to be found after it.
    const Impossible impossible[] {
        { "rf64-riff-near-2^63", patched (rf64, 20, 0x7ffffffffffffff9, 8), 0, "wrote " },
        { "rf64-data-near-2^63", patched (rf64, 28, 0x7ffffffffffffff9, 8), 1, "the RF64 file is cut short" },
        { "rf64-data-2^64-2", patched (rf64, 28, 0xfffffffffffffffe, 8), 1, "the RF64 file is cut short" },
        { "rf64-ds64-size-huge", patched (rf64, 16, 0xfffffff0, 4), 1, "the RF64 file has no 'data' chunk" },
    };

    for (const auto& c : impossible)
    {
        SCOPED_TRACE (c.name);
        const auto [result, rendered] = renderOf (c.name, c.bytes);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
}

// Takes in the other formats libsndfile reads, made by the programs people make them with, render
// as the same take in WAV does: lossless ones to the very same bytes, lossy ones to as many frames,
// aligned (no codec delay left in) and close to its samples.
TEST_F (RenderInput, OtherFormatsRenderAsTheirWavDoes)
{
    const auto wav = file ("take.wav").getFullPathName();
    // One second at 48000 Hz, with 440 Hz on the left and 660 Hz on the right, so that swapped
    // channels would not pass. Opus works at 48000 Hz, so its row needs no rate conversion. The
    // test needs both sox and ffmpeg on the machine.
    const auto made = render_tool::runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed", wav,
                                                 "synth", "1", "sine", "440", "sine", "660", "gain", "-6" });
    ASSERT_EQ (made.exitCode, 0) << made.output;

    const auto renderOf = [this] (const juce::String& input)
    {
        // The name keeps the input's extension, as in out-take.ogg.wav, so the formats do not
        // overwrite each other's renders or the reference.
        auto output = file ("out-" + juce::File (input).getFileName() + ".wav");
        const auto result =
            run ({ "--input", input, "--output", output.getFullPathName(), "--set", "mix=0", "--tail", "0" });
        // Not an ASSERT, which would return nothing from a lambda that has to return a file.
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return output;
    };
    const auto reference = renderOf (wav);
    const auto referenceAudio = audio_file_access::read (reference);
    ASSERT_TRUE (referenceAudio.ok()) << referenceAudio.problem().message;
    const auto& expected = referenceAudio.value().samples;

    struct OtherFormat
    {
        const char* name;
        juce::StringArray encoder; // between the input's name and the output's
        const char* program;
        bool lossless;
    };

    // The 24-bit FLAC widens 16-bit samples and loses nothing, so it is held to the same bytes as
    // the others marked lossless.
    const std::vector<OtherFormat> formats {
        { "take.flac", {}, "sox", true },
        { "take-24.flac", { "-b", "24" }, "sox", true },
        { "take.w64", {}, "sox", true },
        { "take.caf", {}, "ffmpeg", true },
        { "take.ogg", { "-c:a", "libvorbis", "-q:a", "6" }, "ffmpeg", false },
        { "take.opus", { "-c:a", "libopus", "-b:a", "160k" }, "ffmpeg", false },
        { "take.mp3", { "-c:a", "libmp3lame", "-b:a", "256k" }, "ffmpeg", false },
    };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto input = file (format.name).getFullPathName();
        juce::StringArray command { format.program };

        if (juce::String (format.program) == "ffmpeg")
            command.addArray ({ "-loglevel", "error", "-y", "-i", wav });
        else
            command.add (wav);

        // Both programs apply such options to the file named after them, so they must stand
        // between the input and the output.
        command.addArray (format.encoder);
        command.add (input);
        const auto encoded = render_tool::runCommand (command);
        ASSERT_EQ (encoded.exitCode, 0) << command.joinIntoString (" ") << ": " << encoded.output;

        const auto output = renderOf (input);

        if (format.lossless)
        {
            EXPECT_TRUE (output.hasIdenticalContentTo (reference)) << "the same bytes as the WAV's render";
            continue;
        }

        const auto read = audio_file_access::read (output);
        ASSERT_TRUE (read.ok()) << read.problem().message;
        const auto& rendered = read.value().samples;
        ASSERT_EQ (rendered.getNumChannels(), expected.getNumChannels());
        // Lossy or not, the length must match to the frame: encoder padding left at either end
        // would show here, and the loops below use one index for both buffers.
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

        // The codec's error against the take's level: a frame's shift would make them as loud.
        double error = 0.0, level = 0.0;

        for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        {
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                const auto difference = static_cast<double> (rendered.getSample (channel, i))
                    - static_cast<double> (expected.getSample (channel, i));
                error += difference * difference;
                level += static_cast<double> (expected.getSample (channel, i)) * expected.getSample (channel, i);
            }
        }

        // -30 dB is an error with a thousandth of the take's energy. A shift of a single sample
        // frame would already give about -23 dB: the phase moves by 0.058 radians at 440 Hz and
        // 0.086 at 660 Hz, and the squares of these average 0.0054.
        EXPECT_LT (10.0 * std::log10 (error / level), -30.0) << "dB of error against the take";
    }
}

TEST_F (RenderInput, PlotMarksTheInputsEndAndEachChangeAndHasItsSize)
{
    constexpr double rate = 48000.0;
    // Two seconds of input and one of tail make a picture three seconds wide, the 3.0 that the
    // positions below are worked out from.
    juce::AudioBuffer<float> tone (2, static_cast<int> (2.0 * rate));

    // Half of full scale leaves the top of the plot free of waveform, where the row of pixels is
    // read.
    for (int frame = 0; frame < tone.getNumSamples(); ++frame)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, frame, 0.5f * std::sin (0.05f * static_cast<float> (frame)));

    const auto input = file ("tone.wav");
    ASSERT_TRUE (audio_file_access::writeFloatWav (input, tone, rate).ok());
    const auto picture = file ("tone.png");
    // Gives the plot two things to mark: a parameter change at 0.5 s, and the input's end at 2 s,
    // which the tail sets apart from the end of the picture.
    const auto result = run ({ "--input", input.getFullPathName(), "--output", file ("tone-out.wav").getFullPathName(),
                               "--plot", picture.getFullPathName(), "--tail", "1", "--at", "0.5:mix=0.8" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 900);

    // Along a row just inside the top of the plot, above the waveforms: a mark stands out from
    // both sides, a time tick has another colour, and the plot between them is plain.
    const auto area = kelmsfold::render::plotAreaOf (image.getWidth(), image.getHeight());
    // Two pixels below the edge, so that a border drawn along it is less likely to be read in
    // place of the plot.
    const auto y = area.getY() + 2;
    const auto xAt = [&area] (double seconds)
    { return area.getX() + static_cast<int> (std::round (seconds / 3.0 * area.getWidth())); };
    // Compares with the pixels three to the left and right, so a line may be a little wider than
    // one pixel and still count, while an even stretch of any colour does not.
    const auto standsOut = [&image, y] (int x)
    {
        return image.getPixelAt (x, y) != image.getPixelAt (x - 3, y)
            && image.getPixelAt (x, y) != image.getPixelAt (x + 3, y);
    };

    for (const auto seconds : { 0.5, 2.0 }) // the --at change, the input's end
    {
        SCOPED_TRACE (seconds);
        EXPECT_TRUE (standsOut (xAt (seconds)));
        // The first pass compares the mark at 0.5 s with itself; the second is the one that ties
        // the two kinds of mark together.
        EXPECT_EQ (image.getPixelAt (xAt (seconds), y), image.getPixelAt (xAt (0.5), y)) << "one colour for marks";
    }

    const auto step = kelmsfold::render::timeTickStep (3.0, area.getWidth());
    // The first tick at or after 0.7 s, which keeps clear of the mark at 0.5 s. With a step of 0.5
    // s it would be ceil (1.4) * 0.5 = 1 s.
    const auto tickX = xAt (std::ceil (0.7 / step) * step);
    EXPECT_TRUE (standsOut (tickX));
    EXPECT_NE (image.getPixelAt (tickX, y), image.getPixelAt (xAt (0.5), y)) << "a tick is not a mark";
    // Near 1.25 s, halfway between the marks. Without this check, a picture with lines everywhere
    // would satisfy the ones above.
    EXPECT_FALSE (standsOut ((xAt (0.5) + xAt (2.0)) / 2 + 1)) << "the plot between them is plain";
}
