#include "DelayEngine.h"
#include "ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Glimmet gate patterns, by the "pattern" choice and step.
constexpr bool gatePatterns[4][8] {
    { true, false, true, true, false, true, false, true }, // Scattered
    { true, true, false, true, true, false, true, false }, // Skipping
    { true, false, false, true, false, false, true, false }, // Three lights
    { true, false, true, false, true, true, false, true } // Procession
};

static_assert (std::size (gatePatterns) == parameterFeeding<&EngineSettings::pattern>.items.count,
               "a gate pattern for every pattern item");

bool isAccented (int32_t step) noexcept { return step == 0 || step == 3 || step == 6; }
} // namespace

//==============================================================================

void DelayEngine::advanceTide (const ClockIncrements& increments) noexcept
{
    tidePhase = std::fmod (increments.tide + tidePhase, 1.0);
}

void DelayEngine::advanceStep (const ClockIncrements& increments) noexcept
{
    // One step per period of the set delay time, not of the cross-faded read length.
    stepAccumulator = stepAccumulator + increments.step;

    if (stepAccumulator >= 1.0)
    {
        stepAccumulator -= 1.0;
        stepIndex = (stepIndex + 1) % 8;
    }
}

//==============================================================================
float DelayEngine::gateTarget() const noexcept
{
    const float character = smoothedCharacter;
    float level = 0.0f;

    if (gatePatterns[settings.pattern][stepIndex])
        level = isAccented (stepIndex) ? 1.0f : 0.72f;

    return level * character + (1.0f - character);
}

float DelayEngine::reverseTarget() const noexcept
{
    if (settings.direction == 1)
        return 1.0f;

    // Alternating plays the odd steps reversed.
    if (settings.direction == 2)
        return static_cast<float> (stepIndex % 2);

    return 0.0f;
}

float DelayEngine::wetGain() const noexcept
{
    const float character = smoothedCharacter;
    float swellLoss = 0.0f;

    // Without the Swellrow weight the swell's share is a zero, and at character 0 the swell is
    // exactly 1; either way 1 minus it is exactly 1 and the cosine is not needed.
    if (modeWeights[1] != 0.0f && character != 0.0f)
    {
        // Only the cosine comes from double; the swell itself is formed in float like any gain.
        const auto tideCosine = static_cast<float> (std::cos (twoPi * tidePhase));
        const float swell = (0.12f + 0.88f * (0.5f - 0.5f * tideCosine)) * character + (1.0f - character);
        swellLoss = (1.0f - swell) * modeWeights[1];
    }

    return 1.0f - swellLoss - (1.0f - smoothedPatternGain) * modeWeights[2];
}

float DelayEngine::tiltTarget() const noexcept
{
    // With any factor at 0 the target is a zero, and a tilt of zero places the same whatever
    // its sign, so the sine is not needed.
    if (smoothedSpread == 0.0f || modeWeights[2] == 0.0f || smoothedCharacter == 0.0f)
        return 0.0f;

    // Each step shifts the tilt by an eighth of a cycle; the tide sweeps it on between steps.
    const auto tiltSine = static_cast<float> (std::sin (twoPi * (static_cast<double> (stepIndex) * 0.125 + tidePhase)));
    return tiltSine * smoothedSpread * modeWeights[2] * smoothedCharacter;
}

std::array<float, 2> DelayEngine::placeWet (float leftTap, float rightTap, float wetGainValue) const noexcept
{
    const float tilt = smoothedTilt;
    const float width = smoothedSpread;

    // A positive tilt lowers the left side, a negative one the right.
    float left = (1.0f - 0.65f * std::max (tilt, 0.0f)) * (leftTap * wetGainValue);
    float right = (1.0f + 0.65f * std::min (tilt, 0.0f)) * (rightTap * wetGainValue);

    const float mid = (left + right) * 0.5f;
    left = (left - mid) * width + mid;
    right = (right - mid) * width + mid;

    return { left, right };
}
