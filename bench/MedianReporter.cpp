#include "bench/MedianReporter.h"

#include <algorithm>
#include <iostream>

namespace kelmsfold::bench
{
namespace
{
double toNanoseconds (double value, benchmark::TimeUnit unit)
{
    switch (unit)
    {
        case benchmark::kSecond:
            return value * 1e9;
        case benchmark::kMillisecond:
            return value * 1e6;
        case benchmark::kMicrosecond:
            return value * 1e3;
        case benchmark::kNanosecond:
            return value;
    }

    return value;
}
} // namespace

bool MedianReporter::ReportContext (const Context& context)
{
    std::cerr << "running on " << context.cpu_info.num_cpus << " cpus at "
              << static_cast<int> (context.cpu_info.cycles_per_second / 1e6) << " MHz";

    if (! context.cpu_info.load_avg.empty())
        std::cerr << ", load average " << context.cpu_info.load_avg.front();

    std::cerr << std::endl;
    return true;
}

void MedianReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
    {
        if (run.error_occurred)
        {
            std::cerr << run.benchmark_name() << ": " << run.error_message << std::endl;
            continue;
        }

        const auto name = run.run_name.str();

        if (run.run_type == Run::RT_Iteration)
        {
            iterationTimes[name].push_back (toNanoseconds (run.GetAdjustedRealTime(), run.time_unit));
        }
        else if (run.aggregate_name == "median")
        {
            medians[name] = toNanoseconds (run.GetAdjustedRealTime(), run.time_unit);
        }
        else if (run.aggregate_name == "cv")
        {
            // The coefficient of variation is reported as a plain fraction in the time field.
            variation = std::max (variation.value_or (0.0), run.real_accumulated_time);
        }
    }

    std::cerr << '.' << std::flush;
}

std::optional<double> MedianReporter::medianNanoseconds (const std::string& name) const
{
    if (const auto found = medians.find (name); found != medians.end())
        return found->second;

    const auto found = iterationTimes.find (name);

    if (found == iterationTimes.end() || found->second.empty())
        return std::nullopt;

    auto times = found->second;
    std::sort (times.begin(), times.end());
    const auto middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : 0.5 * (times[middle - 1] + times[middle]);
}

std::optional<double> MedianReporter::largestVariation() const { return variation; }

bool runBenchmarks (int argc, char** argv, MedianReporter& reporter)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return false;

    benchmark::RunSpecifiedBenchmarks (&reporter);
    std::cerr << std::endl;
    benchmark::Shutdown();
    return true;
}
} // namespace kelmsfold::bench
