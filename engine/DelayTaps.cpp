#include "DelayEngine.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The line length, the write index and every position stay far below 2^63, where the signed
// conversions give the same values as the unsigned ones and cost one instruction.
double toDouble (uint64_t value) noexcept { return static_cast<double> (static_cast<int64_t> (value)); }
} // namespace

float DelayEngine::readDelay (int channel, double distance) const noexcept
{
    return readLine (channel == 0 ? delayBufferLeft : delayBufferRight, distance);
}

float DelayEngine::readLine (const std::vector<float>& line, double distance) const noexcept
{
    const uint64_t length = delayBufferLeft.size();

    // Distance 1 would be the newest sample; from 2 on both interpolation points are
    // already written, since the frame's reads come before its write.
    if (distance > toDouble (length - 3))
        distance = toDouble (length - 3);
    else if (distance < 2.0)
        distance = 2.0;

    double position = toDouble (writeIndex) - distance;

    if (position < 0.0)
        position += toDouble (length);

    // position now lies in [0, length].
    auto index = static_cast<uint64_t> (static_cast<int64_t> (position));
    const auto fraction = static_cast<float> (position - toDouble (index));

    // A position a hair below zero can round up to exactly the length when the length
    // is added back; that slot is slot 0 (and the fraction is then 0).
    if (index >= length)
        index -= length;

    const uint64_t next = index + 1 == length ? 0 : index + 1;
    return fraction * line[next] + (1.0f - fraction) * line[index];
}

DelayEngine::ReverseWindows DelayEngine::reverseWindows (double phase) noexcept
{
    // The window is 0 where a reverse read jumps back and 1 half a period later.
    const auto window = [] (double x) { return static_cast<float> (0.5 - 0.5 * std::cos (twoPi * x)); };

    const double otherPhase = std::fmod (phase + 0.5, 1.0);
    return { otherPhase, window (otherPhase), window (phase) };
}

float DelayEngine::readWindowedTap (const std::vector<float>& line, double length, double phase,
                                    const ReverseWindows& windows, double offset, float reverseAmount) const noexcept
{
    // Two reverse reads half a period apart; each walks backward from 2.25 L to 0.25 L
    // and jumps back where its window is zero. The two windows always add up to 1.
    const float a = readLine (line, (2.0 * windows.otherPhase + 0.25) * length + offset) * windows.otherWeight;
    const float b = readLine (line, (2.0 * phase + 0.25) * length + offset) * windows.weight;
    const float forward = readLine (line, length + offset);

    return (a + b) * reverseAmount + forward * (1.0f - reverseAmount);
}

float DelayEngine::readTap (int channel, double length, double phase, double offset, float reverseAmount) const noexcept
{
    const auto& line = channel == 0 ? delayBufferLeft : delayBufferRight;

    // The threshold is compared in float, like the reverse amount itself.
    if (reverseAmount < 0.00001f)
        return readLine (line, length + offset);

    return readWindowedTap (line, length, phase, reverseWindows (phase), offset, reverseAmount);
}

void DelayEngine::updateCrossfade (const ClockIncrements& increments) noexcept
{
    const double target = delayTimeMs * 0.001 * sampleRate;

    // New times are taken up only while settled; changes during a fade wait for its end.
    if (crossfadePosition >= 1.0 && std::abs (target - delaySamples) > 0.5)
    {
        pendingPeriodPhase = periodPhase;
        pendingDelaySamples = target;
        crossfadePosition = 0.0;
        periodIncrements = workOutPeriodIncrements();
    }

    if (crossfadePosition < 1.0)
    {
        crossfadePosition = std::min (crossfadePosition + increments.crossfade, 1.0);

        if (crossfadePosition >= 1.0)
        {
            delaySamples = pendingDelaySamples;
            periodPhase = pendingPeriodPhase;
            periodIncrements = workOutPeriodIncrements();
        }
    }
}

double DelayEngine::advanceModulation() noexcept
{
    // The previous frame (or prepare()) has worked out this frame's phases, and where it
    // expected them to be needed their sines.
    const auto& ahead = modulationAhead;
    driftPhase = ahead.driftPhase;
    wobblePhase = ahead.wobblePhase;
    return modulationOffset (ahead.driftSine, ahead.wobbleSine);
}

double DelayEngine::modulationOffset (std::optional<double> driftSine, std::optional<double> wobbleSine) const noexcept
{
    // Up to 0.15 ms of 5.7 Hz wobble from age, up to 6 ms of 0.17 Hz sweep from drift. A term
    // whose control is at 0 is a zero (of either sign), and a zero offset reads the same
    // samples whatever its sign, so its sine is not needed.
    double wobble = 0.0;
    double drift = 0.0;

    if (smoothedAge != 0.0f)
        wobble = (wobbleSine ? *wobbleSine : std::sin (twoPi * wobblePhase)) * sampleRate * 0.00015
            * static_cast<double> (smoothedAge);

    if (smoothedDrift != 0.0f)
        drift = (driftSine ? *driftSine : std::sin (twoPi * driftPhase)) * sampleRate * 0.006
            * static_cast<double> (smoothedDrift);

    return wobble + drift;
}

void DelayEngine::prepareNextModulation (const ClockIncrements& increments) noexcept
{
    // Done once this frame's reads are under way, where it overlaps the frame's own work
    // instead of holding up the next frame's reads. A sine is worked out if its control may be
    // above 0 next frame.
    auto& ahead = modulationAhead;
    ahead.driftPhase = std::fmod (driftPhase + increments.drift, 1.0);
    ahead.wobblePhase = std::fmod (wobblePhase + increments.wobble, 1.0);
    ahead.driftSine.reset();
    ahead.wobbleSine.reset();

    if (smoothedDrift != 0.0f || settings.drift != 0.0f)
        ahead.driftSine = std::sin (twoPi * ahead.driftPhase);

    if (smoothedAge != 0.0f || settings.age)
        ahead.wobbleSine = std::sin (twoPi * ahead.wobblePhase);
}

std::array<float, 2> DelayEngine::readTapPair (double offset) const noexcept
{
    const float reverseAmount = smoothedReverse;
    const bool reversed = ! (reverseAmount < 0.00001f);
    const bool fading = ! (crossfadePosition >= 1.0);

    // The windows depend on the phase only, so both channels share them.
    ReverseWindows current {}, pending {};

    if (reversed)
    {
        current = reverseWindows (periodPhase);

        if (fading)
            pending = reverseWindows (pendingPeriodPhase);
    }

    const auto tap = [&] (const std::vector<float>& line, double channelOffset)
    {
        const float now = reversed
            ? readWindowedTap (line, delaySamples, periodPhase, current, channelOffset, reverseAmount)
            : readLine (line, delaySamples + channelOffset);

        if (! fading)
            return now;

        const float next = reversed
            ? readWindowedTap (line, pendingDelaySamples, pendingPeriodPhase, pending, channelOffset, reverseAmount)
            : readLine (line, pendingDelaySamples + channelOffset);

        return static_cast<float> (static_cast<double> (next) * crossfadePosition
                                   + static_cast<double> (now) * (1.0 - crossfadePosition));
    };

    // The two sides are modulated in opposite directions.
    return { tap (delayBufferLeft, -offset), tap (delayBufferRight, offset) };
}

void DelayEngine::advancePeriodPhases (const PeriodIncrements& increments) noexcept
{
    // Both run in every frame, fading or not, so the pending windows stay in step.
    periodPhase = std::fmod (periodPhase + increments.active, 1.0);
    pendingPeriodPhase = std::fmod (pendingPeriodPhase + increments.pending, 1.0);
}
