/*
 * Plays a case through a live engine and packs the calls of each recorded frame into one 16-bit
 * word, which a floor can replay later. The engine is warmed up first; then a callback after each
 * frame turns its state into a word, by one of two ways of counting. The phase increments are
 * worked out once, after the last block, from the state the engine has by then.
 */
#include "bench/CallSchedule.h"

#include "bench/BenchSignals.h"

#include <algorithm>
#include <cmath>

namespace kelmsfold::bench
{
namespace
{
constexpr double tideBeats[5] { 1.0, 2.0, 4.0, 8.0, 16.0 };

uint16_t windowPairs (int pairs) { return static_cast<uint16_t> (pairs << CallSchedule::windowPairsShift); }

// The controls read here are all final for the frame once processSample has returned: nothing
// after the reads changes the reverse amount or the cross-fade, nothing after the smoothing of
// the controls changes them.
uint16_t callsOfFrame (const DelayEngine& e, CallAccounting accounting, bool firstFrameOfBlock)
{
    auto calls = static_cast<uint16_t> (e.state().stepIndex & CallSchedule::stepMask);
    const bool reversed = e.state().smoothedReverse >= 0.00001f;
    // An unfinished cross-fade reads two delay lengths, which doubles the reverse windows: as
    // written that makes 2 channels times 2 lengths, 4 pairs, stored as 4 << 3 = 32.
    const int lengths = e.state().crossfadePosition < 1.0 ? 2 : 1;
    const bool trimmed = ! e.state().settings.bypass && std::abs (e.state().settings.output) >= 0.00001f;

    if (accounting == CallAccounting::asWritten)
    {
        calls |= windowPairs (reversed ? 2 * lengths : 0);
        calls |= CallSchedule::wobbleSine | CallSchedule::driftSine | CallSchedule::tiltSine | CallSchedule::swellCosine
            | CallSchedule::roundings;

        if (trimmed)
            calls |= CallSchedule::powerOfTen;

        return calls;
    }

    calls |= windowPairs (reversed ? lengths : 0);

    if (e.state().smoothedAge != 0.0f)
        calls |= CallSchedule::wobbleSine | CallSchedule::roundings;

    if (e.state().smoothedDrift != 0.0f)
        calls |= CallSchedule::driftSine;

    if (e.state().smoothedSpread != 0.0f && e.state().modeWeights[2] != 0.0f && e.state().smoothedCharacter != 0.0f)
        calls |= CallSchedule::tiltSine;

    if (e.state().modeWeights[1] != 0.0f && e.state().smoothedCharacter != 0.0f)
        calls |= CallSchedule::swellCosine;

    // The settings are applied once per block, so one power of ten serves all its frames and frame
    // 0 alone carries the bit.
    if (trimmed && firstFrameOfBlock)
        calls |= CallSchedule::powerOfTen;

    return calls;
}
} // namespace

CallSchedule recordCallSchedule (const EngineBenchCase& benchCase, int blocks, CallAccounting accounting)
{
    const FlushDenormals flushDenormals (benchCase.flushDenormals);
    EngineRunner runner (benchCase);
    runner.run (warmUpBlocks);

    CallSchedule schedule;
    schedule.frames.reserve (static_cast<std::size_t> (blocks) * benchBlockSize);

    for (int block = 0; block < blocks; ++block)
    {
        int frame = 0;
        runner.processBlock ([&] (const DelayEngine& e)
                             { schedule.frames.push_back (callsOfFrame (e, accounting, frame++ == 0)); });
    }

    const auto& e = runner.engine;
    // Milliseconds become frames: a time of 300 at 48000 Hz gives 14400, hence a period increment
    // of 1/14400. The lower limit of 1 below keeps that division finite at a time of 0.
    const double delayLength = static_cast<double> (benchCase.settings.time) * 0.001 * e.state().sampleRate;
    // At tempo 120 and 4 beats per cycle this is 2 / (48000 * 4), or 1/96000 of a cycle per frame.
    schedule.tideIncrement = e.state().tempoInUse / 60.0 / (e.state().sampleRate * tideBeats[e.state().settings.rate]);
    schedule.driftIncrement = 0.17 / e.state().sampleRate;
    schedule.wobbleIncrement = 5.7 / e.state().sampleRate;
    schedule.periodIncrement = 1.0 / std::max (delayLength, 1.0);
    schedule.outputTrimDb = e.state().settings.output;
    return schedule;
}
} // namespace kelmsfold::bench
