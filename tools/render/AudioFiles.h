#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace kelmsfold::render
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// An opened WAV file ready to be read block by block, or why it cannot be read.
struct OpenedWav
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // empty when reader is set
};

// Opens a mono or stereo input file that holds every frame its header promises, choosing the
// format by the file's first bytes: WAV (RIFF or RF64, plain or extensible; 8/16/24/32-bit PCM,
// 32/64-bit float) or AIFF/AIFF-C (8/16/24/32-bit PCM either byte order, 32/64-bit float). The
// error names what is wrong with a file it refuses.
OpenedWav openWav (const juce::File& file);

// Reads a whole file as openWav opens it. On failure sets error.
std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error);

// Writes 32-bit float WAV beside the destination first and then moves it into place, so a failed
// write never leaves a partial file under the destination's name.
bool writeFloatWav (const juce::File& destination, const juce::AudioBuffer<float>& samples, double sampleRate,
                    juce::String& error);

// A new hidden name beside the destination (".NAME.partial-XXXXXXXX") for writing before moving.
juce::File temporaryFileBeside (const juce::File& destination);

// Writes any file the same way: the writer gets a temporary file beside the destination, which is
// moved into place only if the writer succeeds.
bool replaceFileWith (const juce::File& destination, const std::function<bool (const juce::File&)>& write,
                      juce::String& error);
} // namespace kelmsfold::render
