#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_core/juce_core.h>

namespace kelmsfold::render
{
// What passed into the output file.
struct OutputLevels
{
    float peak = 0.0f; // the largest magnitude, before conversion
    juce::int64 clipped = 0; // PCM only: samples beyond the format's range, held at its limits
    juce::int64 nonFinite = 0; // NaN or infinite samples from the plug-in, written as 0
};

// Measures the samples written and turns them into PCM values with TPDF dither: the sum of two
// independent uniform values of ±0.5 LSB each. The generator starts from the same seed in every
// run, so that a render is reproduced bit for bit.
class SampleQuantiser
{
public:
    explicit SampleQuantiser (SampleFormat format);

    bool isPcm() const { return pcmBits > 0; }

    // Records the peak of samples that go out as floats, and makes each non-finite one 0 (a file
    // of NaNs would poison whatever reads it next).
    void measure (float* samples, int count);

    // Writes dithered values as JUCE's writers take integers: left-justified in 32 bits. Non-finite
    // samples become 0 (counted) as in measure().
    void quantise (float* samples, int* destination, int count);

    const OutputLevels& levels() const { return measured; }

private:
    int toPcm (float sample);

    int pcmBits = 0;
    double fullScale = 1.0; // 2^(bits - 1): the value of 1.0 in LSBs
    juce::Random dither { 0x6b656c6d };
    OutputLevels measured;
};

// "-3.21" for 20 log10 (magnitude), "-inf" for silence.
juce::String decibelsText (float magnitude);
} // namespace kelmsfold::render
