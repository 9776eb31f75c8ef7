// kelmsfold-engine-bench [Google Benchmark options]
//
// The engine's cost per stereo frame for each row of the table, beside its floor: the standard
// maths calls that the same frames need, made on their own. Prints one short table of medians.

#include "bench/BenchSignals.h"
#include "bench/CallSchedule.h"
#include "bench/EngineBenchCases.h"
#include "bench/FloorKernel.h"
#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace kelmsfold::bench;

namespace
{
// Twenty seconds of recorded calls: several cycles of every clock at the defaults.
constexpr int scheduleBlocks = static_cast<int> (20.0 * benchSampleRate) / benchBlockSize;

void engineBenchmark (benchmark::State& state, const EngineBenchCase& benchCase)
{
    const FlushDenormals flushDenormals (benchCase.flushDenormals);
    EngineRunner runner (benchCase);
    runner.run (warmUpBlocks);

    for (auto _ : state)
    {
        runner.processBlock();
        benchmark::DoNotOptimize (runner.blockLeft());
        benchmark::DoNotOptimize (runner.blockRight());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * benchBlockSize);
}

void floorBenchmark (benchmark::State& state, const EngineBenchCase& benchCase, const CallSchedule& schedule)
{
    const FlushDenormals flushDenormals (benchCase.flushDenormals);
    const auto silent = benchCase.silentInput;
    const auto noiseLeft = makeNoise (schedule.frames.size(), silent ? 0u : 0x5eedu);
    const auto noiseRight = makeNoise (schedule.frames.size(), silent ? 0u : 0xbeefu);
    const std::vector<float> silence (schedule.frames.size(), 0.0f);
    const auto& left = silent ? silence : noiseLeft;
    const auto& right = silent ? silence : noiseRight;

    FloorState floorState;
    std::size_t position = 0;

    for (auto _ : state)
    {
        auto sum =
            runFloor (schedule, position, benchBlockSize, left.data() + position, right.data() + position, floorState);
        benchmark::DoNotOptimize (sum);
        position = (position + benchBlockSize) % schedule.frames.size();
    }

    state.SetItemsProcessed (state.iterations() * benchBlockSize);
}

std::string engineName (const EngineBenchCase& c) { return "engine/" + c.name; }
std::string floorName (const EngineBenchCase& c) { return "floor/" + c.name; }
std::string asWrittenName (const EngineBenchCase& c) { return "asWritten/" + c.name; }

void printTable (const std::vector<EngineBenchCase>& cases, const MedianReporter& reporter)
{
    const auto perFrame = [&reporter] (const std::string& name) -> double
    { return reporter.medianNanoseconds (name).value_or (0.0) / benchBlockSize; };

    std::printf ("\nEngine, ns per stereo frame at 48 kHz (median), against the floor of the standard maths calls\n");
    std::printf ("%-26s %9s %9s %7s %11s %7s\n", "configuration", "engine", "floor", "ratio", "as-written", "ratio");

    double worstRatio = 0.0;

    for (const auto& c : cases)
    {
        const auto engine = perFrame (engineName (c));
        const auto floor = perFrame (floorName (c));
        const auto asWritten = perFrame (asWrittenName (c));

        if (engine <= 0.0)
            continue;

        const auto ratio = floor > 0.0 ? engine / floor : 0.0;
        worstRatio = std::max (worstRatio, ratio);
        std::printf ("%-26s %9.1f %9.1f %7.2f %11.1f %7.2f\n", c.name.c_str(), engine, floor, ratio, asWritten,
                     asWritten > 0.0 ? engine / asWritten : 0.0);
    }

    if (worstRatio > 0.0)
        std::printf ("largest engine / floor: %.2f\n", worstRatio);

    const auto music = perFrame ("engine/WispmarkForwardAgeOff");
    const auto silence = perFrame ("engine/SilenceIn");

    if (music > 0.0 && silence > 0.0)
        std::printf ("silence in / music in (defaults): %.3f\n", silence / music);

    if (const auto unflushed = perFrame ("engine/SilenceInNoFlush"); music > 0.0 && unflushed > 0.0)
        std::printf ("silence in without flushing denormals / music in: %.3f\n", unflushed / music);

    if (const auto variation = reporter.largestVariation())
        std::printf ("largest coefficient of variation over repetitions: %.1f %%\n", *variation * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    const auto cases = engineBenchCases();
    std::map<std::string, std::unique_ptr<CallSchedule>> schedules;

    for (const auto& c : cases)
    {
        benchmark::RegisterBenchmark (engineName (c).c_str(), engineBenchmark, c)->Unit (benchmark::kMicrosecond);

        // Recorded lazily, only for the floors that the filter selects.
        for (const auto accounting : { CallAccounting::needed, CallAccounting::asWritten })
        {
            const auto name = accounting == CallAccounting::needed ? floorName (c) : asWrittenName (c);
            benchmark::RegisterBenchmark (name.c_str(),
                                          [&schedules, c, accounting, name] (benchmark::State& state)
                                          {
                                              auto& schedule = schedules[name];

                                              if (schedule == nullptr)
                                                  schedule = std::make_unique<CallSchedule> (
                                                      recordCallSchedule (c, scheduleBlocks, accounting));

                                              floorBenchmark (state, c, *schedule);
                                          })
                ->Unit (benchmark::kMicrosecond);
        }
    }

    MedianReporter reporter;

    if (! runBenchmarks (argc, argv, reporter))
        return 2;

    printTable (cases, reporter);
    return 0;
}
