// kelmsfold-state-bench [SHAPE]
//
// The time a restore takes for damaged or crafted saved states of every shape at 1 KB, 64 KB,
// 256 KB and 1 MB, and whether it takes or refuses each. The time must grow no faster than the
// size: the program prints how much longer the 256 KB and the 1 MB blocks took than the 64 KB one
// (about 4 and 16 or less where the time is linear) and fails when a restore takes longer than
// the bound below, which is far
// above what a linear restore of 1 MB needs and far below the seconds that the square-law time
// of an unchecked block cost. With SHAPE, only the shapes whose names contain it.

#include "common/Median.h"
#include "processor/DelaySuiteProcessor.h"
#include "tests/support/HostileStates.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double boundMilliseconds = 250.0;

struct Timing
{
    double milliseconds;
    bool taken;
};

// The median of a few restores into a processor that holds a project, each after the same start.
Timing timeRestore (const juce::MemoryBlock& block)
{
    std::vector<double> times;
    bool taken = false;
    double spent = 0.0;

    while (times.size() < 3 || (spent < 300.0 && times.size() < 50))
    {
        DelaySuiteProcessor processor;
        const auto start = std::chrono::steady_clock::now();
        taken = processor.restoreState (block.getData(), static_cast<int> (block.getSize()));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back (took.count());
        spent += took.count();
    }

    return { kelmsfold::median (times, kelmsfold::EvenMedian::meanOfMiddles), taken };
}
} // namespace

int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const juce::ScopedJuceInitialiser_GUI framework;
    const std::vector<std::pair<const char*, size_t>> sizes { { "1 KB", 1000 },
                                                              { "64 KB", 64000 },
                                                              { "256 KB", 256000 },
                                                              { "1 MB", 1000000 } };

    std::map<std::string, std::vector<Timing>> timings;
    std::vector<std::string> shapes;

    for (const auto& [label, bytes] : sizes)
    {
        for (const auto& hostile : hostile_states::hostileStates (bytes))
        {
            if (hostile.shape.find (only) == std::string::npos)
                continue;

            if (timings.count (hostile.shape) == 0)
                shapes.push_back (hostile.shape);

            timings[hostile.shape].push_back (timeRestore (hostile_states::blockOf (hostile.text)));
        }
    }

    std::printf ("\nRestore of damaged or crafted states, median ms (t: taken, r: refused); bound %.0f ms\n",
                 boundMilliseconds);
    std::printf ("%-36s %14s %14s %14s %14s %14s %12s\n", "shape", sizes[0].first, sizes[1].first, sizes[2].first,
                 sizes[3].first, "256 KB / 64 KB", "1 MB / 64 KB");
    bool withinBound = true;

    for (const auto& shape : shapes)
    {
        const auto& row = timings[shape];
        std::printf ("%-36s", shape.c_str());

        for (const auto& timing : row)
        {
            std::printf (" %11.3f %c", timing.milliseconds, timing.taken ? 't' : 'r');
            withinBound = withinBound && timing.milliseconds <= boundMilliseconds;
        }

        const auto ratioTo64KB = [&row] (size_t column)
        { return row[column].milliseconds / std::max (row[1].milliseconds, 1.0e-6); };
        std::printf (" %14.1f %12.1f\n", ratioTo64KB (2), ratioTo64KB (3));
    }

    if (! only.empty())
        return withinBound ? 0 : 1;

    // One far larger than any state: refused before anything reads it.
    const auto huge = hostile_states::hostileStates (size_t { 4 } << 20);
    const auto hugeTiming = timeRestore (hostile_states::blockOf (huge.back().text));
    std::printf ("%-36s %11.3f %c\n", "a 4 MB block", hugeTiming.milliseconds, hugeTiming.taken ? 't' : 'r');
    withinBound = withinBound && hugeTiming.milliseconds <= boundMilliseconds;

    if (! withinBound)
    {
        std::printf ("a restore took longer than %.0f ms\n", boundMilliseconds);
        return 1;
    }

    return 0;
}
