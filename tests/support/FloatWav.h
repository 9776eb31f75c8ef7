/*
 * Writes and reads 32-bit float WAV files, converting between one vector per channel in memory and
 * interleaved samples in the file. write puts out a fixed 44-byte header and then the samples;
 * read walks the chunks until it has a format and the data, and returns nothing when the file does
 * not fit. Numbers are copied in the machine's own byte order, which matches the format on
 * little-endian machines.
 */
#pragma once

// Minimal reading and writing of 32-bit float WAV files, for tests that compare files written by
// the command-line host without the audio-file module.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace float_wav
{
// Samples are at channels[channel][frame]. For write, numChannels must not exceed the number of
// vectors, and none may be shorter than the first, whose length sets the frame count.
struct Audio
{
    int numChannels = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

inline void putU32 (std::ofstream& out, uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); }
inline void putU16 (std::ofstream& out, uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); }

inline bool write (const std::string& path, const Audio& audio)
{
    std::ofstream out (path, std::ios::binary);
    const auto frames = audio.channels.empty() ? size_t { 0 } : audio.channels[0].size();
    const auto dataBytes = static_cast<uint32_t> (frames * static_cast<size_t> (audio.numChannels) * 4);

    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36.
    putU32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    putU32 (out, 16);
    putU16 (out, 3); // IEEE float
    putU16 (out, static_cast<uint16_t> (audio.numChannels));
    putU32 (out, static_cast<uint32_t> (audio.sampleRate));
    // Bytes per second, then bytes per frame: 48000 Hz in stereo gives 384000 and 8.
    putU32 (out, static_cast<uint32_t> (audio.sampleRate) * static_cast<uint32_t> (audio.numChannels) * 4);
    putU16 (out, static_cast<uint16_t> (audio.numChannels * 4));
    putU16 (out, 32);
    out.write ("data", 4);
    putU32 (out, dataBytes);

    for (size_t i = 0; i < frames; ++i)
        for (int channel = 0; channel < audio.numChannels; ++channel)
            out.write (reinterpret_cast<const char*> (&audio.channels[static_cast<size_t> (channel)][i]), 4);

    return out.good();
}

inline std::optional<Audio> read (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened gives no bytes and fails the size check below.
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0
        || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    const auto u16 = [&bytes] (size_t at)
    {
        uint16_t v;
        std::memcpy (&v, bytes.data() + at, 2);
        return v;
    };
    const auto u32 = [&bytes] (size_t at)
    {
        uint32_t v;
        std::memcpy (&v, bytes.data() + at, 4);
        return v;
    };

    Audio audio;
    bool isFloat = false;

    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = static_cast<size_t> (u32 (at + 4));
        const auto body = at + 8;

        // A chunk that claims to run past the end rejects the file, which keeps the sample copy
        // below within the bytes.
        if (body + size > bytes.size())
            return std::nullopt;

        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            const auto format = u16 (body);
            audio.numChannels = u16 (body + 2);
            audio.sampleRate = u32 (body + 4);
            const auto bits = u16 (body + 14);
            // Plain IEEE float, or the extensible form whose sub-format starts with the float tag.
            isFloat = bits == 32 && (format == 3 || (format == 0xfffe && size >= 26 && u16 (body + 24) == 3));
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            // The format chunk has to come before the data, since isFloat is still false without
            // it.
            if (! isFloat || audio.numChannels <= 0)
                return std::nullopt;

            // The division drops an incomplete last frame: 20 bytes in stereo give 2 frames and
            // leave 4 bytes unread.
            const auto frames = size / (4 * static_cast<size_t> (audio.numChannels));
            audio.channels.assign (static_cast<size_t> (audio.numChannels), std::vector<float> (frames));

            for (size_t i = 0; i < frames; ++i)
                for (int channel = 0; channel < audio.numChannels; ++channel)
                    std::memcpy (&audio.channels[static_cast<size_t> (channel)][i],
                                 bytes.data() + body
                                     + (i * static_cast<size_t> (audio.numChannels) + static_cast<size_t> (channel))
                                         * 4,
                                 4);

            return audio;
        }

        // Chunks start at even offsets, so an odd size is followed by a padding byte: a body at 20
        // with size 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }

    return std::nullopt;
}
} // namespace float_wav
