#include "bench/FloorKernel.h"

#include <cmath>

// Compiled with the engine's own floating-point options, so that each call here costs what the
// same call costs in the engine.

namespace kelmsfold::bench
{
namespace
{
constexpr double twoPi = 6.283185307179586;
}

double runFloor (const CallSchedule& schedule, std::size_t first, int frames, const float* inputLeft,
                 const float* inputRight, FloorState& s) noexcept
{
    const uint16_t* calls = schedule.frames.data() + first;
    double sum = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const uint16_t frame = calls[i];

        // The five phase remainders of every frame.
        s.tidePhase = std::fmod (schedule.tideIncrement + s.tidePhase, 1.0);
        s.driftPhase = std::fmod (s.driftPhase + schedule.driftIncrement, 1.0);
        s.wobblePhase = std::fmod (s.wobblePhase + schedule.wobbleIncrement, 1.0);

        double clocks = 0.0;

        if ((frame & CallSchedule::wobbleSine) != 0)
            clocks += std::sin (twoPi * s.wobblePhase);

        if ((frame & CallSchedule::driftSine) != 0)
            clocks += std::sin (twoPi * s.driftPhase);

        // Each reverse window pair: the other half-period's phase and the two window cosines.
        const int pairs = (frame & CallSchedule::windowPairsMask) >> CallSchedule::windowPairsShift;

        for (int pair = 0; pair < pairs; ++pair)
        {
            const double phase = (pair & 1) == 0 ? s.periodPhase : s.pendingPeriodPhase;
            const double otherPhase = std::fmod (phase + 0.5, 1.0);
            clocks += std::cos (twoPi * otherPhase) + std::cos (twoPi * phase);
        }

        s.periodPhase = std::fmod (s.periodPhase + schedule.periodIncrement, 1.0);
        s.pendingPeriodPhase = std::fmod (s.pendingPeriodPhase + schedule.periodIncrement, 1.0);

        if ((frame & CallSchedule::swellCosine) != 0)
            clocks += std::cos (twoPi * s.tidePhase);

        // Two soft clips in the colour stages, two in the write.
        const float colouredLeft = std::tanh (inputLeft[i]);
        const float colouredRight = std::tanh (inputRight[i]);
        float rounded = 0.0f;

        if ((frame & CallSchedule::roundings) != 0)
            rounded = std::round (colouredLeft * 2048.0f) + std::round (colouredRight * 2048.0f);

        const float writtenLeft = std::tanh (colouredLeft * 0.5f + inputLeft[i]);
        const float writtenRight = std::tanh (colouredRight * 0.5f + inputRight[i]);

        if ((frame & CallSchedule::tiltSine) != 0)
        {
            const auto step = static_cast<double> (frame & CallSchedule::stepMask);
            clocks += std::sin (twoPi * (step * 0.125 + s.tidePhase));
        }

        if ((frame & CallSchedule::powerOfTen) != 0)
            clocks += std::pow (10.0, static_cast<double> (schedule.outputTrimDb) / 20.0);

        sum += clocks + static_cast<double> (rounded + writtenLeft + writtenRight);
    }

    return sum;
}
} // namespace kelmsfold::bench
