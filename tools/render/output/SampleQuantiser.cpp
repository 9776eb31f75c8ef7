/*
 * Measures float samples in place and, for PCM, turns them into dithered integers. The format's
 * bit count, 0 for floats, sets the scale. quantise() runs measure() first, so toPcm() gets finite
 * samples and the peak is taken before dither and clipping. Levels build up over all calls.
 */
#include "tools/render/output/SampleQuantiser.h"

#include <cmath>

namespace kelmsfold::render
{
namespace
{
int bitsOf (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::pcm16:
            return 16;
        case SampleFormat::pcm24:
            return 24;
        case SampleFormat::float32:
            break;
    }

    return 0;
}
} // namespace

SampleQuantiser::SampleQuantiser (SampleFormat format) :
    pcmBits (bitsOf (format)),
    fullScale (pcmBits > 0 ? std::ldexp (1.0, pcmBits - 1) : 1.0)
{
}

void SampleQuantiser::measure (float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (samples[i]))
        {
            samples[i] = 0.0f;
            ++measured.nonFinite;
        }

        measured.peak = std::max (measured.peak, std::abs (samples[i]));
    }
}

void SampleQuantiser::quantise (float* samples, int* destination, int count)
{
    measure (samples, count);

    // For 16 bits the shift is 16, so -1 becomes 0xFFFF0000; the shift is done unsigned because
    // the value may be negative. For PCM only: 0 bits would mean a shift by 32, which is
    // undefined.
    for (int i = 0; i < count; ++i)
        destination[i] = static_cast<int> (static_cast<juce::uint32> (toPcm (samples[i])) << (32 - pcmBits));
}

int SampleQuantiser::toPcm (float sample)
{
    const auto triangular = static_cast<double> (dither.nextFloat()) + static_cast<double> (dither.nextFloat()) - 1.0;
    // At 16 bits, 0.5 with draws of 0.25 and 0.5 gives floor (16384 - 0.25 + 0.5) = 16384. With
    // the same draws 1.0 gives 32768, which is counted as clipped and held at 32767.
    const auto value = std::floor (static_cast<double> (sample) * fullScale + triangular + 0.5);
    const auto lowest = -fullScale;
    const auto highest = fullScale - 1.0;

    if (std::isnan (value))
        return 0;

    if (value < lowest || value > highest)
    {
        ++measured.clipped;
        return static_cast<int> (value < lowest ? lowest : highest);
    }

    return static_cast<int> (value);
}

juce::String decibelsText (float magnitude)
{
    if (! (magnitude > 0.0f))
        return "-inf";

    return juce::String (20.0 * std::log10 (static_cast<double> (magnitude)), 2);
}
} // namespace kelmsfold::render
