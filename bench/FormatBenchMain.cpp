// kelmsfold-format-bench [Google Benchmark options]
//
// The built plug-in through the tool's own hosts, as a DAW runs it: the VST3 bundle through the
// VST3 hosting and the CLAP module through the CLAP hosting, at the same settings, signal and
// block size, without parameter changes and with one every 64 frames. Prints one short table
// with the goal for CLAP beside it.

#include "bench/BenchSignals.h"
#include "bench/MedianReporter.h"
#include "common/FixedTempoPlayHead.h"
#include "common/Median.h"
#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"
#include "tools/render/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kelmsfold::bench;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 8;
constexpr int framesPerIteration = blockSize * blocksPerIteration;
constexpr int warmUpBlocks = 200;

// A host's automation lane: one change of the mix every so many frames, each to a new value so
// that none is dropped as a repeat of the last.
constexpr int changeInterval = 64;
constexpr const char* changedParameter = "mix";

// CLAP may cost at most this much more per frame than VST3.
constexpr double goalRatio = 1.05;

using kelmsfold::median;
constexpr auto upperMiddle = kelmsfold::EvenMedian::upperMiddle; // of an even count, one iteration's own figure

// One hosted plug-in with its own play head, buffer and place in the signal, so that the two
// formats see the same audio, the same transport and the same changes.
class HostedRun
{
public:
    HostedRun (std::unique_ptr<juce::AudioPluginInstance> pluginToRun, const std::vector<float>& leftSignal,
               const std::vector<float>& rightSignal) :
        plugin (std::move (pluginToRun)),
        left (leftSignal),
        right (rightSignal)
    {
        playHead.setSampleRate (sampleRate);
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (sampleRate, blockSize);
        changed = kelmsfold::render::findParameter (*plugin, changedParameter);
    }

    ~HostedRun()
    {
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }

    HostedRun (const HostedRun&) = delete;
    HostedRun& operator= (const HostedRun&) = delete;

    bool canChange() const noexcept { return changed != nullptr; }

    // A host copies its audio into the plug-in's buffer every block and hands it the block's
    // changes before it: CLAP at their own frames, VST3 through its parameters as they come,
    // which the VST3 hosting passes on once per block.
    void processBlock (bool withChanges)
    {
        if (withChanges)
            for (int frame = 0; frame < blockSize; frame += changeInterval)
                kelmsfold::host::setValueAtFrame (*changed, nextChangeValue(), frame);

        buffer.copyFrom (0, 0, left.data() + position, blockSize);
        buffer.copyFrom (1, 0, right.data() + position, blockSize);
        midi.clear();
        plugin->processBlock (buffer, midi);
        playHead.advance (blockSize);
        position = (position + blockSize) % static_cast<int> (left.size());
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

private:
    // A triangle between 0.3 and 0.7 in 64 steps each way.
    float nextChangeValue() noexcept
    {
        const auto step = changes++ % 128;
        const auto rising = step < 64 ? step : 128 - step;
        return 0.3f + 0.4f * static_cast<float> (rising) / 64.0f;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    const std::vector<float>& left;
    const std::vector<float>& right;
    kelmsfold::FixedTempoPlayHead playHead { 120.0 };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::AudioProcessorParameter* changed = nullptr;
    int position = 0;
    int changes = 0;
};

struct Formats
{
    std::unique_ptr<HostedRun> vst3, clap;
};

// Each iteration runs the same frames through VST3 and then through CLAP, so that both are
// measured under the same load; the ratio is taken per iteration.
void formatsBenchmark (benchmark::State& state, Formats& formats, bool withChanges)
{
    if (withChanges && ! (formats.vst3->canChange() && formats.clap->canChange()))
    {
        state.SkipWithError ("no parameter to change");
        return;
    }

    for (int i = 0; i < warmUpBlocks; ++i)
    {
        formats.vst3->processBlock (withChanges);
        formats.clap->processBlock (withChanges);
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> vst3Times, clapTimes, ratios;

    const auto timed = [withChanges] (HostedRun& run)
    {
        const auto start = Clock::now();

        for (int i = 0; i < blocksPerIteration; ++i)
            run.processBlock (withChanges);

        benchmark::ClobberMemory();
        return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
    };

    for (auto _ : state)
    {
        const auto vst3Time = timed (*formats.vst3);
        const auto clapTime = timed (*formats.clap);
        vst3Times.push_back (vst3Time);
        clapTimes.push_back (clapTime);
        ratios.push_back (clapTime / vst3Time);
    }

    state.counters["vst3"] = median (vst3Times, upperMiddle) / framesPerIteration;
    state.counters["clap"] = median (clapTimes, upperMiddle) / framesPerIteration;
    state.counters["ratio"] = median (ratios, upperMiddle);
}

constexpr const char* steadyName = "formats/512";
constexpr const char* changingName = "formats/512/change-every-64";

void printTable (const MedianReporter& reporter)
{
    const auto value = [&reporter] (const char* name, const char* counter)
    { return reporter.medianCounter (name, counter).value_or (0.0); };

    std::printf ("\nThe plug-in through the tool's hosts, defaults, 48 kHz stereo, %d-frame blocks (medians)\n",
                 blockSize);
    std::printf ("%-28s %14s %14s %12s\n", "parameter changes", "VST3 ns/frame", "CLAP ns/frame", "CLAP / VST3");

    const auto row = [&] (const char* label, const char* name)
    {
        if (const auto ratio = value (name, "ratio"); ratio > 0.0)
            std::printf ("%-28s %14.1f %14.1f %12.3f  %s\n", label, value (name, "vst3"), value (name, "clap"), ratio,
                         ratio <= goalRatio ? "within the goal" : "OVER THE GOAL");
    };

    row ("none", steadyName);
    row ("mix every 64 frames", changingName);
    std::printf ("goal: CLAP within %.0f %% of VST3 per frame (CLAP takes each change at its frame, VST3 at\n"
                 "the start of the block)\n",
                 (goalRatio - 1.0) * 100.0);

    if (const auto variation = reporter.largestVariation ("ratio"))
        std::printf ("largest coefficient of variation of a ratio over repetitions: %.1f %%\n", *variation * 100.0);
}

std::unique_ptr<HostedRun> hostedRun (kelmsfold::host::LoadedPlugin loaded, const std::vector<float>& left,
                                      const std::vector<float>& right)
{
    if (! loaded.ok())
    {
        std::fprintf (stderr, "%s\n", loaded.error.toRawUTF8());
        return {};
    }

    return std::make_unique<HostedRun> (std::move (loaded.instance), left, right);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    constexpr int noiseFrames = 128 * blockSize;
    const auto left = makeNoise (noiseFrames, 0x5eed);
    const auto right = makeNoise (noiseFrames, 0xbeef);

    // Loaded on the message thread, which this is, as the hosting asks.
    Formats formats;
    formats.vst3 =
        hostedRun (kelmsfold::host::loadVst3 (juce::File (KELMSFOLD_VST3_BUNDLE), sampleRate, blockSize), left, right);
    formats.clap =
        hostedRun (kelmsfold::host::loadClap (juce::File (KELMSFOLD_CLAP_MODULE), sampleRate, blockSize), left, right);

    if (formats.vst3 == nullptr || formats.clap == nullptr)
        return 1;

    benchmark::RegisterBenchmark (steadyName, formatsBenchmark, std::ref (formats), false)
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (changingName, formatsBenchmark, std::ref (formats), true)
        ->Unit (benchmark::kMicrosecond);

    MedianReporter reporter;

    if (! runBenchmarks (argc, argv, reporter))
        return 2;

    printTable (reporter);
    return 0;
}
