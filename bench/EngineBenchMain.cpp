// kelmsfold-engine-bench [Google Benchmark options]
//
// The engine's cost per stereo frame for each row of the table, beside its floor: the standard
// maths calls that the same frames need, made on their own. Each iteration times one block of
// the engine and then one block of each floor, so that engine and floor are measured side by
// side under the same load, and the ratios come from those pairs. Prints one short table.

#include "bench/BenchSignals.h"
#include "bench/CallSchedule.h"
#include "bench/EngineBenchCases.h"
#include "bench/FloorKernel.h"
#include "bench/MedianReporter.h"
#include "common/Median.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

using namespace kelmsfold::bench;

namespace
{
// Registration and the lookup in printTable share this constant. The prefix keeps its results
// apart from the table row that has the same name without it.
constexpr const char* bareEngineName = "bare/WispmarkForwardAgeOff";

// Twenty seconds of recorded calls: several cycles of every clock at the defaults.
constexpr int scheduleBlocks = static_cast<int> (20.0 * benchSampleRate) / benchBlockSize;

/** Runs a floor block after block through its schedule, on the case's input. */
class FloorRunner
{
public:
    // The noise is as long as the schedule, 1875 blocks * 512 = 960000 frames, so one position
    // indexes both. The seeds are those of EngineRunner, so the floor's soft clips see the same
    // kind of signal as the engine.
    FloorRunner (const EngineBenchCase& benchCase, const CallSchedule& scheduleToRun) :
        schedule (scheduleToRun),
        left (makeNoise (schedule.frames.size(), 0x5eed)),
        right (makeNoise (schedule.frames.size(), 0xbeef))
    {
        if (benchCase.silentInput)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
        }
    }

    double processBlock() noexcept
    {
        const auto sum =
            runFloor (schedule, position, benchBlockSize, left.data() + position, right.data() + position, state);
        // The schedule holds whole blocks, so the position wraps to exactly 0 and a block never
        // reads past the end. The phases in the state are not reset there; they run on.
        position = (position + benchBlockSize) % schedule.frames.size();
        return sum;
    }

private:
    // Held by reference: the schedule has to outlive the runner. In this program the map in main
    // owns it.
    const CallSchedule& schedule;
    std::vector<float> left, right;
    FloorState state;
    std::size_t position = 0;
};

using kelmsfold::median;
constexpr auto upperMiddle = kelmsfold::EvenMedian::upperMiddle; // of an even count, one iteration's own figure

// Google Benchmark may call this several times while it looks for an iteration count. Each call
// builds and warms up a fresh engine and fresh floors before the loop, so none of that is timed.
void pairedBenchmark (benchmark::State& state, const EngineBenchCase& benchCase, const CallSchedule& needed,
                      const CallSchedule& asWritten)
{
    // Declared before the runners so that the mode covers the warm-up, the engine and both floors
    // alike, and is restored when the function returns.
    const FlushDenormals flushDenormals (benchCase.flushDenormals);
    EngineRunner engine (benchCase);
    engine.run (warmUpBlocks);
    FloorRunner floor (benchCase, needed);
    FloorRunner floorAsWritten (benchCase, asWritten);

    using Clock = std::chrono::steady_clock;
    std::vector<double> engineTimes, floorTimes, asWrittenTimes, ratios, asWrittenRatios;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        engine.processBlock();
        // Handing over the buffer pointers and then clobbering memory makes the compiler treat the
        // output samples as read, so their writes must be done before the next clock reading.
        benchmark::DoNotOptimize (engine.blockLeft());
        benchmark::DoNotOptimize (engine.blockRight());
        benchmark::ClobberMemory();
        // One reading ends a section and starts the next, so three sections need four readings.
        const auto engineDone = Clock::now();
        benchmark::DoNotOptimize (floor.processBlock());
        const auto floorDone = Clock::now();
        benchmark::DoNotOptimize (floorAsWritten.processBlock());
        const auto asWrittenDone = Clock::now();

        const std::chrono::duration<double, std::nano> engineTime = engineDone - start,
                                                       floorTime = floorDone - engineDone,
                                                       asWrittenTime = asWrittenDone - floorDone;
        engineTimes.push_back (engineTime.count());
        floorTimes.push_back (floorTime.count());
        asWrittenTimes.push_back (asWrittenTime.count());
        // The ratio is taken within the iteration, before any median. If a busy machine slows one
        // iteration from 40 and 20 us to 60 and 30 us, its ratio stays 2, while the separate times
        // both move.
        ratios.push_back (engineTime / floorTime);
        asWrittenRatios.push_back (engineTime / asWrittenTime);
    }

    constexpr double frames = benchBlockSize;
    // The stored times are per block, so a median of 25600 ns becomes 25600 / 512 = 50 ns per
    // frame. The ratios below have no unit and are not divided.
    state.counters["engine"] = median (engineTimes, upperMiddle) / frames;
    state.counters["floor"] = median (floorTimes, upperMiddle) / frames;
    state.counters["asWritten"] = median (asWrittenTimes, upperMiddle) / frames;
    state.counters["ratio"] = median (ratios, upperMiddle);
    state.counters["ratioAsWritten"] = median (asWrittenRatios, upperMiddle);
}

// The engine alone, block after block as in the plug-in: what the whole plug-in is compared with.
void bareEngineBenchmark (benchmark::State& state, const EngineBenchCase& benchCase)
{
    const FlushDenormals flushDenormals (benchCase.flushDenormals);
    EngineRunner engine (benchCase);
    engine.run (warmUpBlocks);

    // No clock is read in here: the time comes from Google Benchmark's own measurement, and one
    // iteration is one block.
    for (auto _ : state)
    {
        engine.processBlock();
        benchmark::DoNotOptimize (engine.blockLeft());
        benchmark::DoNotOptimize (engine.blockRight());
        benchmark::ClobberMemory();
    }
}

void printTable (const std::vector<EngineBenchCase>& cases, const MedianReporter& reporter)
{
    std::printf ("\nEngine, ns per stereo frame at 48 kHz (medians), against the floor of the standard maths calls\n");
    std::printf ("%-26s %9s %9s %7s %11s %7s\n", "configuration", "engine", "floor", "ratio", "as-written", "ratio");

    double largestRatio = 0.0;

    for (const auto& c : cases)
    {
        const auto value = [&] (const char* counter)
        { return reporter.medianCounter (c.name, counter).value_or (0.0); };

        // A row that the command line filtered out, or that failed, has no counters; they read as
        // 0 and the row is left out.
        if (value ("engine") <= 0.0)
            continue;

        largestRatio = std::max (largestRatio, value ("ratio"));
        std::printf ("%-26s %9.1f %9.1f %7.2f %11.1f %7.2f\n", c.name.c_str(), value ("engine"), value ("floor"),
                     value ("ratio"), value ("asWritten"), value ("ratioAsWritten"));
    }

    // Still 0 when no row was printed, and then there is no maximum to show.
    if (largestRatio > 0.0)
        std::printf ("largest engine / floor: %.2f\n", largestRatio);

    const auto engine = [&reporter] (const char* name)
    { return reporter.medianCounter (name, "engine").value_or (0.0); };
    const auto music = engine ("WispmarkForwardAgeOff");

    // Both rows must have run: a filter can drop either, and the music row is the divisor.
    if (const auto silence = engine ("SilenceIn"); music > 0.0 && silence > 0.0)
        std::printf ("silence in / music in (defaults): %.3f\n", silence / music);

    if (const auto unflushed = engine ("SilenceInNoFlush"); music > 0.0 && unflushed > 0.0)
        std::printf ("silence in without flushing denormals / music in: %.3f\n", unflushed / music);

    // The reporter gives nanoseconds per iteration, here a block of 512 frames, so the division
    // makes it comparable with the engine column.
    if (const auto bare = reporter.medianNanoseconds (bareEngineName))
        std::printf ("bare engine alone, defaults: %.1f ns/frame\n", *bare / benchBlockSize);

    // The variation is a fraction, so 0.012 prints as 1.2 %. Without repetitions there is none and
    // the line is omitted.
    if (const auto variation = reporter.largestVariation ("ratio"))
        std::printf ("largest coefficient of variation of a ratio over repetitions: %.1f %%\n", *variation * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    const auto cases = engineBenchCases();
    std::map<std::string, std::unique_ptr<CallSchedule>> schedules;

    // Recorded on first use, so only for the rows that the filter selects.
    const auto scheduleOf = [&schedules] (const EngineBenchCase& c, CallAccounting accounting) -> const CallSchedule&
    {
        // Indexing inserts an empty pointer for a new key such as "SilenceIn/needed", which the
        // check below fills. Later calls of the same benchmark, including repetitions, reuse the
        // recording.
        auto& schedule = schedules[c.name + (accounting == CallAccounting::needed ? "/needed" : "/asWritten")];

        if (schedule == nullptr)
            schedule = std::make_unique<CallSchedule> (recordCallSchedule (c, scheduleBlocks, accounting));

        return *schedule;
    };

    for (const auto& c : cases)
        benchmark::RegisterBenchmark (c.name.c_str(),
                                      [c, scheduleOf] (benchmark::State& state) {
                                          // Both schedules are arguments, so they are recorded
                                          // before pairedBenchmark starts and stay out of its
                                          // timings. The lambda copies the case, but scheduleOf
                                          // refers to the map, which must therefore live until the
                                          // benchmarks have run.
                                          pairedBenchmark (state, c, scheduleOf (c, CallAccounting::needed),
                                                           scheduleOf (c, CallAccounting::asWritten));
                                      })
            ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark (bareEngineName, bareEngineBenchmark, EngineBenchCase { "defaults", pluginDefaults() })
        ->Unit (benchmark::kMicrosecond);

    MedianReporter reporter;

    // Unknown options end the program here with status 2, before a benchmark has run or a table is
    // printed.
    if (! runBenchmarks (argc, argv, reporter))
        return 2;

    printTable (cases, reporter);
    return 0;
}
