#pragma once

#include "bench/CallSchedule.h"

namespace kelmsfold::bench
{
/** The phases the floor keeps, advanced exactly as the engine advances its own. */
struct FloorState
{
    double tidePhase = 0.0;
    double driftPhase = 0.0;
    double wobblePhase = 0.0;
    double periodPhase = 0.0;
    double pendingPeriodPhase = 0.0;
};

/** Makes the standard maths calls that the schedule lists for `frames` frames, starting at
    frame `first` of the schedule, on values of the kinds the engine passes them (phases in
    cycles, samples, gains), and nothing else. Returns the sum of the results so that none of
    them can be dropped.
*/
double runFloor (const CallSchedule& schedule, std::size_t first, int frames, const float* inputLeft,
                 const float* inputRight, FloorState& state) noexcept;
} // namespace kelmsfold::bench
