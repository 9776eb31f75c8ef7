#pragma once

#include "common/FixedTempoPlayHead.h"
#include "tools/render/Result.h"
#include "tools/render/input/InputAudio.h"
#include "tools/render/output/HeldFrames.h"
#include "tools/render/output/TailEnd.h"
#include "tools/render/output/WavOutput.h"
#include "tools/render/report/WaveformEnvelope.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kelmsfold::render
{
// A parameter value that takes effect at a frame.
struct ResolvedChange
{
    juce::int64 frame = 0;
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalised = 0.0f;
};

// What one render reads, writes and draws.
struct RenderStreams
{
    BlockSource& input;
    WavOutput& output;
    TailEnd& tail;
    HeldFrames& held; // the automatic tail's quiet frames, until sound follows them or the end
    WaveformEnvelope* inputPicture = nullptr; // with --plot only
    WaveformEnvelope* outputPicture = nullptr;
};

// Whether a render of numChannels goes through the plug-in in stereo: a mono input through a
// plug-in without a mono layout feeds both of its inputs, and the file gets the mean of its two
// outputs (the way KelmsfoldDelays treats mono itself).
bool feedsMonoThroughStereo (const juce::AudioProcessor& plugin, int numChannels);

// Prepares so that everything set so far is in force from the first sample. Some plug-ins take
// parameter changes only with the audio, so one empty block hands them over before the final
// preparation, which then starts from the new values without a glide.
void prepareWithSettingsInForce (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// Plays the input and then the tail through the prepared plug-in in blocks of blockSize, straight
// into the output, so that memory does not grow with the length. Each change is applied before
// the first block that starts at or after its frame. Stops between blocks when interrupted; the
// output is then unfinished and its problem says why (exit code "interrupted" for a signal).
Status streamThrough (juce::AudioPluginInstance& plugin, FixedTempoPlayHead& playHead,
                      const std::vector<ResolvedChange>& changes, RenderStreams& streams, int blockSize);
} // namespace kelmsfold::render
