#include "DelayEngine.h"

#include <algorithm>
#include <cmath>

float DelayEngine::readDelay (int channel, double distance) const noexcept
{
    const auto& line = channel == 0 ? delayBufferLeft : delayBufferRight;
    const uint64_t length = delayBufferLeft.size();

    // Distance 1 would be the newest sample; from 2 on both interpolation points are
    // already written, since the frame's reads come before its write.
    if (distance > static_cast<double> (length - 3))
        distance = static_cast<double> (length - 3);
    else if (distance < 2.0)
        distance = 2.0;

    double position = static_cast<double> (writeIndex) - distance;

    if (position < 0.0)
        position += static_cast<double> (length);

    auto index = static_cast<uint64_t> (position);
    const auto fraction = static_cast<float> (position - static_cast<double> (index));

    // A position a hair below zero can round up to exactly the length when the length
    // is added back; that slot is slot 0 (and the fraction is then 0).
    if (index >= length)
        index -= length;

    return fraction * line[(index + 1) % length] + (1.0f - fraction) * line[index];
}

float DelayEngine::readTap (int channel, double length, double phase, double offset, float reverseAmount) const noexcept
{
    // The threshold is compared in float, like the reverse amount itself.
    if (reverseAmount < 0.00001f)
        return readDelay (channel, length + offset);

    // Two reverse reads half a period apart; each walks backward from 2.25 L to 0.25 L
    // and jumps back where its window is zero. The two windows always add up to 1.
    const auto window = [] (double x) { return static_cast<float> (0.5 - 0.5 * std::cos (twoPi * x)); };

    const double otherPhase = std::fmod (phase + 0.5, 1.0);

    const float a = readDelay (channel, (2.0 * otherPhase + 0.25) * length + offset) * window (otherPhase);
    const float b = readDelay (channel, (2.0 * phase + 0.25) * length + offset) * window (phase);
    const float forward = readDelay (channel, length + offset);

    return (a + b) * reverseAmount + forward * (1.0f - reverseAmount);
}

void DelayEngine::updateCrossfade() noexcept
{
    const double target = delayTimeMs * 0.001 * sampleRate;

    // New times are taken up only while settled; changes during a fade wait for its end.
    if (crossfadePosition >= 1.0 && std::abs (target - delaySamples) > 0.5)
    {
        pendingPeriodPhase = periodPhase;
        pendingDelaySamples = target;
        crossfadePosition = 0.0;
    }

    if (crossfadePosition < 1.0)
    {
        crossfadePosition = std::min (crossfadePosition + 1.0 / (sampleRate * 0.035), 1.0);

        if (crossfadePosition >= 1.0)
        {
            delaySamples = pendingDelaySamples;
            periodPhase = pendingPeriodPhase;
        }
    }
}

double DelayEngine::advanceModulation() noexcept
{
    driftPhase = std::fmod (driftPhase + 0.17 / sampleRate, 1.0);
    wobblePhase = std::fmod (wobblePhase + 5.7 / sampleRate, 1.0);

    // Up to 0.15 ms of 5.7 Hz wobble from age, up to 6 ms of 0.17 Hz sweep from drift.
    return std::sin (twoPi * wobblePhase) * sampleRate * 0.00015 * static_cast<double> (smoothedAge)
        + std::sin (twoPi * driftPhase) * sampleRate * 0.006 * static_cast<double> (smoothedDrift);
}

std::array<float, 2> DelayEngine::readTapPair (double offset) const noexcept
{
    std::array<float, 2> taps {};
    const float reverseAmount = smoothedReverse;

    // The two sides are modulated in opposite directions.
    for (int channel = 0; channel < 2; ++channel)
    {
        const double channelOffset = channel == 0 ? -offset : offset;
        const float current = readTap (channel, delaySamples, periodPhase, channelOffset, reverseAmount);

        if (crossfadePosition >= 1.0)
        {
            taps[static_cast<std::size_t> (channel)] = current;
        }
        else
        {
            const float pending =
                readTap (channel, pendingDelaySamples, pendingPeriodPhase, channelOffset, reverseAmount);
            taps[static_cast<std::size_t> (channel)] =
                static_cast<float> (static_cast<double> (pending) * crossfadePosition
                                    + static_cast<double> (current) * (1.0 - crossfadePosition));
        }
    }

    return taps;
}

void DelayEngine::advancePeriodPhases() noexcept
{
    // Both run in every frame, fading or not, so the pending windows stay in step.
    periodPhase = std::fmod (periodPhase + 1.0 / std::max (delaySamples, 1.0), 1.0);
    pendingPeriodPhase = std::fmod (pendingPeriodPhase + 1.0 / std::max (pendingDelaySamples, 1.0), 1.0);
}
