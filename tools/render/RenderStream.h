#pragma once

#include "common/FixedTempoPlayHead.h"
#include "tools/render/InputAudio.h"
#include "tools/render/TailEnd.h"
#include "tools/render/WavOutput.h"
#include "tools/render/WaveformEnvelope.h"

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
    WaveformEnvelope* inputPicture = nullptr; // with --plot only
    WaveformEnvelope* outputPicture = nullptr;
};

enum class StreamEnd
{
    complete,
    interrupted,
    unreadableInput,
    failedWrite
};

// Plays the input and then the tail through the prepared plug-in in blocks of blockSize, straight
// into the output, so that memory does not grow with the length. Each change is applied before
// the first block that starts at or after its frame. Stops between blocks when interrupted.
StreamEnd streamThrough (juce::AudioPluginInstance& plugin, FixedTempoPlayHead& playHead,
                         const std::vector<ResolvedChange>& changes, RenderStreams& streams, int blockSize);
} // namespace kelmsfold::render
