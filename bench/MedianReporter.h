#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelmsfold::bench
{
/** Collects each benchmark's median time per iteration (in nanoseconds) and the medians of its
    counters, instead of printing a line per run; the mains print their own short tables from
    them. With repetitions the medians are Google Benchmark's own aggregates, otherwise the
    medians of the runs seen.
*/
class MedianReporter final : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext (const Context& context) override;
    void ReportRuns (const std::vector<Run>& runs) override;

    /** Median nanoseconds per iteration of the named benchmark, if it ran. */
    std::optional<double> medianNanoseconds (const std::string& name) const;

    /** Median of one of the named benchmark's counters, if it ran. */
    std::optional<double> medianCounter (const std::string& name, const std::string& counter) const;

    /** The largest coefficient of variation over repetitions, of the times or, if given, of one
        counter, over all benchmarks; known only with repetitions.
    */
    std::optional<double> largestVariation (const std::string& counter = {}) const;

private:
    static constexpr const char* timeKey = "";

    // Keyed by benchmark name, then by counter name (timeKey for the time).
    std::map<std::string, std::map<std::string, double>> medians;
    std::map<std::string, std::map<std::string, std::vector<double>>> runValues;
    std::map<std::string, double> variations;
};

/** Runs the benchmarks that the command line selects, reporting into `reporter`; returns
    false if the command line had options that Google Benchmark does not know.
*/
bool runBenchmarks (int argc, char** argv, MedianReporter& reporter);
} // namespace kelmsfold::bench
