#pragma once

#include "tools/render/RenderOptions.h"
#include "tools/render/Result.h"
#include "tools/render/output/HiddenFile.h"
#include "tools/render/output/SampleQuantiser.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelmsfold::render
{
// A WAV file (or FLAC, for a destination whose name ends in .flac) written block by block into the hidden file that
// PendingFiles gives it beside its destination; the file takes the destination's name when the job's files are
// committed together. Whenever a write fails, the destination is untouched.
class WavOutput
{
public:
    static Result<std::unique_ptr<WavOutput>> create (const juce::File& destination, std::unique_ptr<HiddenFile> file,
                                                      double sampleRate, int numChannels, SampleFormat format);

    ~WavOutput();

    // The first count frames of block; a problem when the file cannot take them (the disk is full,
    // say), which names the destination and the system's reason.
    Status write (const juce::AudioBuffer<float>& block, int count);

    // Writes what is gathered and completes the file.
    Status finish();

    const OutputLevels& levels() const { return quantiser.levels(); }

private:
    WavOutput (const juce::File& destination, int numChannels, SampleFormat format);

    bool writePending();

    // Why the file cannot be written: the system's reason if the stream met one.
    Problem writeFailed() const;

    juce::File destination;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    HiddenFile* stream = nullptr; // owned by writer
    SampleQuantiser quantiser;
    juce::AudioBuffer<float> pending; // frames gathered into large writes
    int pendingFrames = 0;
    std::vector<std::vector<int>> pcm; // per channel, for PCM formats
};
} // namespace kelmsfold::render
