#pragma once

#include "tools/render/report/WaveformEnvelope.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kelmsfold::render
{
// A moment the picture points out: a thin vertical line with a short label.
struct PlotMark
{
    juce::int64 frame = 0;
    juce::String label;
};

// What the picture says besides the waveforms.
struct PlotLabels
{
    juce::String title; // the output's name, the mode and a few settings
    std::vector<PlotMark> marks; // where the input ends, where each --at change happens
};

// Input and output waveforms over time, one panel per channel, with an amplitude scale, a time
// axis whose ticks suit the length, a title and marks.
juce::Image drawWaveforms (const WaveformEnvelope& input, const WaveformEnvelope& output, double sampleRate,
                           const PlotLabels& labels = {}, int width = 1600, int height = 900);

// Where the waveforms are drawn in a picture of that size: time runs from its left edge to its
// right edge.
juce::Rectangle<int> plotAreaOf (int width, int height);

// The step between time ticks for a render that long, drawn that wide: 1, 2 or 5 times a power
// of ten seconds (then minutes and hours), wide enough that no two labels touch.
double timeTickStep (double seconds, int plotWidth);

// A tick's label at that step: "1.5 s" below a minute's step, "12:00" or "1:05:00" from it on.
juce::String timeLabel (double seconds, double step);
} // namespace kelmsfold::render
