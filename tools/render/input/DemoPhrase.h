#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kelmsfold::render
{
// The built-in input: a few seconds of stereo plucks with space between them, so that the echoes
// can be heard and seen. The same for every call at a given rate.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);

// Noise-like stereo material for timing runs.
juce::AudioBuffer<float> makeBenchSignal (double sampleRate, double seconds);
} // namespace kelmsfold::render
