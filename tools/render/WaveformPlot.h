#pragma once

#include "tools/render/WaveformEnvelope.h"

#include <juce_graphics/juce_graphics.h>

namespace kelmsfold::render
{
// Input and output waveforms over time, one panel per channel, with a time axis in seconds.
juce::Image drawWaveforms (const WaveformEnvelope& input, const WaveformEnvelope& output, double sampleRate,
                           int width = 1600, int height = 900);
} // namespace kelmsfold::render
