#pragma once

#include "bench/EngineBenchCases.h"

#include <cstdint>
#include <vector>

namespace kelmsfold::bench
{
/** Which standard maths calls each frame of a run makes, recorded from a real engine run.

    Per frame, packed into 16 bits: the step index (which places the tilt sine's argument),
    the number of reverse window pairs (one remainder and two cosines each) and one bit for
    each optional call. The five phase remainders and the four hyperbolic tangents are in
    every frame and need no bit.
*/
struct CallSchedule
{
    static constexpr uint16_t stepMask = 0x7;
    static constexpr int windowPairsShift = 3; // 3 bits: 0 ... 4
    static constexpr uint16_t windowPairsMask = 0x7 << windowPairsShift;
    static constexpr uint16_t wobbleSine = 1 << 6;
    static constexpr uint16_t driftSine = 1 << 7;
    static constexpr uint16_t tiltSine = 1 << 8;
    static constexpr uint16_t swellCosine = 1 << 9;
    static constexpr uint16_t roundings = 1 << 10;
    static constexpr uint16_t powerOfTen = 1 << 11;

    std::vector<uint16_t> frames;

    // Phase increments per frame, as the engine works them out for the case's settings.
    double tideIncrement = 0.0;
    double driftIncrement = 0.0;
    double wobbleIncrement = 0.0;
    double periodIncrement = 0.0;
    float outputTrimDb = 0.0f;
};

enum class CallAccounting
{
    /** Only calls whose result can reach an output sample: a sine or cosine that is multiplied
        by a control at exactly 0 is not needed, a reverse window is the same for both
        channels, and the output gain's power of ten depends only on the block's settings.
    */
    needed,

    /** Every call of the frame as its algorithm is written: all sines, cosines and roundings
        in every frame, each channel's reverse windows, the power of ten in every frame.
    */
    asWritten
};

/** Runs the case through an engine (after the usual warm-up) for the given number of blocks
    and records each frame's calls from the engine's state after the frame.
*/
CallSchedule recordCallSchedule (const EngineBenchCase& benchCase, int blocks, CallAccounting accounting);
} // namespace kelmsfold::bench
