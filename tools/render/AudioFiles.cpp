#include "tools/render/AudioFiles.h"

#include "common/JuceCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kelmsfold::render
{
namespace
{
OpenedWav refuse (const juce::String& error) { return { nullptr, error }; }

std::optional<juce::String> unsupportedFormat (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto bits = reader.bitsPerSample;
    const bool supported = reader.usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24);

    if (! supported)
        return "unsupported WAV sample format (" + juce::String (bits) + "-bit "
            + (reader.usesFloatingPointData ? "float" : "PCM") + "): " + file.getFullPathName();

    if (reader.numChannels < 1 || reader.numChannels > 2)
        return "the input must be mono or stereo, not " + juce::String (reader.numChannels) + " channels";

    return std::nullopt;
}

// The reader would fill what the file lacks with silence: a file cut short (by a copy that failed,
// say) is an error, not a quiet render. The smallest header before the samples is 44 bytes.
std::optional<juce::String> cutShort (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * (reader.bitsPerSample / 8);
    const auto framesHeld = (file.getSize() - 44) / frameBytes;

    if (framesHeld >= reader.lengthInSamples)
        return std::nullopt;

    return "the WAV file is cut short: its header promises " + juce::String (reader.lengthInSamples)
        + " frames, the file holds at most " + juce::String (juce::jmax<juce::int64> (0, framesHeld)) + ": "
        + file.getFullPathName();
}
} // namespace

OpenedWav openWav (const juce::File& file)
{
    if (! file.existsAsFile())
        return refuse ("input file not found: " + file.getFullPathName());

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return refuse ("cannot read input file: " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return refuse ("not a WAV file: " + file.getFullPathName());

    if (auto problem = unsupportedFormat (*reader, file))
        return refuse (*problem);

    if (auto problem = cutShort (*reader, file))
        return refuse (*problem);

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
