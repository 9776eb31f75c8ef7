#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace kelmsfold::render
{
// Input and output waveforms over time, one panel per channel, with a time axis in seconds.
juce::Image drawWaveforms (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                           double sampleRate, int width = 1600, int height = 900);
} // namespace kelmsfold::render
