/*
 * Sorts the runs that Google Benchmark reports into single values, median aggregates and
 * variations, keyed so that a time and a counter are looked up the same way. The lookups prefer
 * the library's own median and fall back to one worked out from the single values. They find
 * results only after runBenchmarks has driven the reporter. Progress and errors go to the error
 * stream, which leaves standard output to the tables.
 */
#include "bench/MedianReporter.h"

#include "common/Median.h"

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

    // Reached only by a value outside the listed units; it is then passed through unscaled.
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
    // Returning false would tell the library not to run the benchmarks.
    return true;
}

void MedianReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
    {
        // A failed run is reported but stores nothing, so it cannot distort a median.
        if (run.error_occurred)
        {
            std::cerr << run.benchmark_name() << ": " << run.error_message << std::endl;
            continue;
        }

        // The run name has no aggregate suffix, unlike benchmark_name(), so the single runs and
        // their median share one key.
        const auto name = run.run_name.str();

        if (run.run_type == Run::RT_Iteration)
        {
            auto& values = runValues[name];
            // The adjusted time is per iteration in the run's own unit: 25.6 in microseconds is
            // stored as 25600.
            values[timeKey].push_back (toNanoseconds (run.GetAdjustedRealTime(), run.time_unit));

            for (const auto& [counter, value] : run.counters)
                values[counter].push_back (value.value);
        }
        else if (run.aggregate_name == "median")
        {
            auto& values = medians[name];
            values[timeKey] = toNanoseconds (run.GetAdjustedRealTime(), run.time_unit);

            for (const auto& [counter, value] : run.counters)
                values[counter] = value.value;
        }
        else if (run.aggregate_name == "cv")
        {
            // A coefficient of variation comes as a plain fraction in the time field and in
            // each counter.
            auto note = [this] (const std::string& key, double value)
            { variations[key] = std::max (variations[key], value); };

            // The raw field is read because the adjusted time would scale the fraction by the time
            // unit. The note keeps the largest value over all benchmarks.
            note (timeKey, run.real_accumulated_time);

            for (const auto& [counter, value] : run.counters)
                note (counter, value.value);
        }
    }

    std::cerr << '.' << std::flush;
}

std::optional<double> MedianReporter::medianNanoseconds (const std::string& name) const
{
    return medianCounter (name, timeKey);
}

std::optional<double> MedianReporter::medianCounter (const std::string& name, const std::string& counter) const
{
    // This entry exists only if the library reported a median aggregate, as it does with
    // repetitions.
    if (const auto found = medians.find (name); found != medians.end())
        if (const auto value = found->second.find (counter); value != found->second.end())
            return value->second;

    if (const auto found = runValues.find (name); found != runValues.end())
        if (const auto values = found->second.find (counter); values != found->second.end() && ! values->second.empty())
            return kelmsfold::median (values->second, kelmsfold::EvenMedian::meanOfMiddles);

    return std::nullopt;
}

std::optional<double> MedianReporter::largestVariation (const std::string& counter) const
{
    if (const auto found = variations.find (counter); found != variations.end())
        return found->second;

    return std::nullopt;
}

bool runBenchmarks (int argc, char** argv, MedianReporter& reporter)
{
    // Initialize removes the options it knows from argv, so whatever is left for the next check is
    // unknown.
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return false;

    benchmark::RunSpecifiedBenchmarks (&reporter);
    std::cerr << std::endl;
    benchmark::Shutdown();
    return true;
}
} // namespace kelmsfold::bench
