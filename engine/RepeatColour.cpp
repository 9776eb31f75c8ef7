#include "DelayEngine.h"

#include <cmath>

// Everything on the write side is single precision, constants included.

DelayEngine::ColourShape DelayEngine::colourShape() const noexcept
{
    const float character = smoothedCharacter;
    const float age = smoothedAge;
    const float wispmark = modeWeights[0];

    // Age rests at +0 when off. There the quantised share is a zero that keeps a non-zero
    // sample as it is and turns a zero one into +0, just as adding +0 does; the rounding is
    // then not needed.
    const bool quantise = age != 0.0f || std::signbit (age);

    return { wispmark * 0.7f * character + age * 0.3f, wispmark * 0.5f * character + (age * 1.2f + 1.0f), age,
             quantise };
}

float DelayEngine::colourWith (const ColourShape& shape, float sample, int channel) noexcept
{
    // The low-pass runs in every mode, so switching into Wispmark starts from a live state.
    toneState[channel] = toneState[channel] + (sample - toneState[channel]) * toneCoefficient;
    const float lowPassed = toneState[channel];

    const float blend = shape.blend;
    const float drive = shape.drive;
    const float shaped = std::tanh ((lowPassed * blend + (1.0f - blend) * sample) * drive) / drive;

    // Age mixes in a copy quantised to 1/2048 steps; round() takes halves away from zero.
    float aged = shaped + 0.0f;

    if (shape.quantise)
    {
        const float quantised = std::round (shaped * 2048.0f) / 2048.0f;
        aged = (quantised - shaped) * shape.age * 0.45f + shaped;
    }

    const float blocked = aged - dcBlockerInput[channel] + dcBlockerOutput[channel] * 0.995f;
    dcBlockerInput[channel] = aged;
    dcBlockerOutput[channel] = blocked;

    return blocked;
}

void DelayEngine::writeFeedback (float colouredLeft, float colouredRight, float inputLeft, float inputRight) noexcept
{
    // Up to 72 % of each side's repeat crosses to the other side.
    const float crossFeed = 0.72f * smoothedSpread;
    const float feedback = smoothedRepeats;

    // The soft clip on the sum keeps every stored value within [-1, 1], whatever the input.
    delayBufferLeft[writeIndex] =
        std::tanh (((1.0f - crossFeed) * colouredLeft + crossFeed * colouredRight) * feedback + inputLeft);
    delayBufferRight[writeIndex] =
        std::tanh (((1.0f - crossFeed) * colouredRight + crossFeed * colouredLeft) * feedback + inputRight);

    if (++writeIndex >= delayBufferLeft.size())
        writeIndex = 0;
}
