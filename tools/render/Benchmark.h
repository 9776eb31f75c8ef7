#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace kelmsfold::render
{
// Times the prepared plug-in over options.benchSeconds of the built-in test signal in stereo, in
// blocks of options.blockSize, and prints the real-time factor and the time per frame.
void runBenchmark (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate,
                   std::ostream& out);
} // namespace kelmsfold::render
