#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelmsfold::bench
{
/** Collects each benchmark's median time per iteration, in nanoseconds, instead of printing a
    line per run; the mains print their own short tables from it. With repetitions the median
    is Google Benchmark's own aggregate, otherwise the median of the runs seen.
*/
class MedianReporter final : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext (const Context& context) override;
    void ReportRuns (const std::vector<Run>& runs) override;

    /** Median nanoseconds per iteration of the named benchmark, if it ran. */
    std::optional<double> medianNanoseconds (const std::string& name) const;

    /** The largest coefficient of variation over the repetitions of any benchmark, if known. */
    std::optional<double> largestVariation() const;

private:
    std::map<std::string, double> medians;
    std::map<std::string, std::vector<double>> iterationTimes;
    std::optional<double> variation;
};

/** Runs the benchmarks that the command line selects, reporting into `reporter`; returns
    false if the command line had options that Google Benchmark does not know.
*/
bool runBenchmarks (int argc, char** argv, MedianReporter& reporter);
} // namespace kelmsfold::bench
