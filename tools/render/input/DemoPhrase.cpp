#include "tools/render/input/DemoPhrase.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace kelmsfold::render
{
namespace
{
struct Pluck
{
    double start; // seconds
    double frequency; // Hz
    float pan; // 0 left … 1 right
};

// A short phrase with rests, so each mode's repeats have room to sound.
constexpr Pluck phrase[] {
    { 0.00, 220.00, 0.30f }, { 0.50, 329.63, 0.70f }, { 1.00, 261.63, 0.40f },
    { 2.25, 392.00, 0.60f }, { 2.50, 329.63, 0.50f }, { 4.00, 196.00, 0.50f },
};

constexpr double phraseSeconds = 6.0;
constexpr double pluckSeconds = 0.35;
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    const auto length = static_cast<int> (std::lround (phraseSeconds * sampleRate));
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    for (const auto& pluck : phrase)
    {
        const auto first = static_cast<int> (std::lround (pluck.start * sampleRate));
        const auto count = std::min (length - first, static_cast<int> (pluckSeconds * sampleRate));
        const auto gains = std::array<float, 2> { std::sqrt (1.0f - pluck.pan), std::sqrt (pluck.pan) };

        for (int i = 0; i < count; ++i)
        {
            const auto t = i / sampleRate;
            const auto envelope = std::exp (-t * 14.0) * std::min (1.0, t * 2000.0);
            double sample = 0.0;

            // A few decaying partials make a plucked, slightly bright tone.
            for (int partial = 1; partial <= 4; ++partial)
                sample += std::sin (juce::MathConstants<double>::twoPi * pluck.frequency * partial * t)
                    * std::exp (-t * 6.0 * partial) / partial;

            for (int channel = 0; channel < 2; ++channel)
                buffer.addSample (channel, first + i,
                                  static_cast<float> (0.45 * envelope * sample) * gains[(size_t) channel]);
        }
    }

    return buffer;
}

juce::AudioBuffer<float> makeBenchSignal (double sampleRate, double seconds)
{
    const auto length = static_cast<int> (std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (0x5eed);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, (random.nextFloat() - 0.5f) * 0.5f);

    return buffer;
}
} // namespace kelmsfold::render
