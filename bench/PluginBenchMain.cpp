// kelmsfold-plugin-bench [Google Benchmark options]
//
// The processor's processBlock at three block sizes against the bare engine at the same
// settings, and the editor's painting at its opening and largest sizes. Prints one short table.

#include "bench/BenchSignals.h"
#include "bench/EngineBenchCases.h"
#include "bench/MedianReporter.h"
#include "common/Median.h"
#include "editor/DelaySuiteEditor.h"
#include "processor/DelaySuiteProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kelmsfold::bench;

namespace
{
constexpr int blockSizes[] { 32, 512, 4096 };

struct WindowSize
{
    int width, height;
};

constexpr WindowSize windowSizes[] { { 1120, 760 }, { 1600, 1085 } };

std::string sizeText (WindowSize size) { return std::to_string (size.width) + "x" + std::to_string (size.height); }

using kelmsfold::median;
constexpr auto upperMiddle = kelmsfold::EvenMedian::upperMiddle; // of an even count, one iteration's own figure

// The same settings and signal as the engine table's defaults row, through the processor, and
// the bare engine beside it: each iteration times the processor over at least 512 frames and
// then the engine over as many, so that both are measured under the same load.
void processBlockBenchmark (benchmark::State& state, int blockSize, bool silentInput)
{
    DelaySuiteProcessor processor;
    processor.prepareToPlay (benchSampleRate, blockSize);

    EngineBenchCase engineCase { "defaults", pluginDefaults() };
    engineCase.silentInput = silentInput;
    EngineRunner engine (engineCase);

    constexpr int noiseFrames = 128 * 512;
    auto left = makeNoise (noiseFrames, 0x5eed);
    auto right = makeNoise (noiseFrames, 0xbeef);

    if (silentInput)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    // A host copies its audio into the plug-in's buffer every block; so does this.
    const auto processOneBlock = [&]
    {
        buffer.copyFrom (0, 0, left.data() + position, blockSize);
        buffer.copyFrom (1, 0, right.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        position = (position + blockSize) % noiseFrames;
    };

    const int framesPerIteration = std::max (blockSize, benchBlockSize);
    const int processorBlocks = framesPerIteration / blockSize;
    const int engineBlocks = framesPerIteration / benchBlockSize;

    for (int frames = 0; frames < warmUpBlocks * benchBlockSize; frames += blockSize)
        processOneBlock();

    {
        const FlushDenormals flushDenormals;
        engine.run (warmUpBlocks);
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> processorTimes, engineTimes, ratios;

    for (auto _ : state)
    {
        const auto start = Clock::now();

        for (int i = 0; i < processorBlocks; ++i)
            processOneBlock();

        benchmark::ClobberMemory();
        const auto processorDone = Clock::now();

        {
            // As processBlock does for each of its blocks.
            const FlushDenormals flushDenormals;
            engine.run (engineBlocks);
            benchmark::DoNotOptimize (engine.blockLeft());
            benchmark::ClobberMemory();
        }

        const auto engineDone = Clock::now();
        const std::chrono::duration<double, std::nano> processorTime = processorDone - start,
                                                       engineTime = engineDone - processorDone;
        processorTimes.push_back (processorTime.count());
        engineTimes.push_back (engineTime.count());
        ratios.push_back (processorTime / engineTime);
    }

    state.counters["processor"] = median (processorTimes, upperMiddle) / framesPerIteration;
    state.counters["engine"] = median (engineTimes, upperMiddle) / framesPerIteration;
    state.counters["ratio"] = median (ratios, upperMiddle);
}

// A timer tick repaints the whole window: the editor's own paint and then its controls. With
// cached layers the picture of what does not change is copied; without, every step is drawn, as
// before the cache. At a display scale of 2 the window has four times the pixels.
struct PaintCase
{
    WindowSize size;
    float scale;
    bool cached;
};

std::string paintName (const char* what, const PaintCase& c)
{
    return std::string (what) + "/" + sizeText (c.size) + "/x" + std::to_string (static_cast<int> (c.scale))
        + (c.cached ? "/cached" : "/direct");
}

void paintBenchmark (benchmark::State& state, PaintCase paintCase, bool wholeWindow)
{
    DelaySuiteProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<DelaySuiteEditor&> (*created);
    editor.setSize (paintCase.size.width, paintCase.size.height);
    editor.cacheStaticLayers = paintCase.cached;
    // An opaque window's picture, as JUCE's window peers keep it.
    juce::Image image (juce::Image::RGB, juce::roundToInt (static_cast<float> (paintCase.size.width) * paintCase.scale),
                       juce::roundToInt (static_cast<float> (paintCase.size.height) * paintCase.scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (paintCase.scale));

        if (wholeWindow)
            editor.paintEntireComponent (g, true);
        else
            editor.paint (g);
    }
}

std::vector<PaintCase> paintCases()
{
    std::vector<PaintCase> cases;

    for (const auto size : windowSizes)
        for (const auto scale : { 1.0f, 2.0f })
            for (const auto cached : { false, true })
                cases.push_back ({ size, scale, cached });

    return cases;
}

void printTable (const MedianReporter& reporter)
{
    const auto value = [&reporter] (const std::string& name, const char* counter)
    { return reporter.medianCounter (name, counter).value_or (0.0); };

    std::printf ("\nprocessBlock at the defaults, 48 kHz stereo, beside the bare engine (medians)\n");
    std::printf ("%-18s %12s %12s %12s %14s\n", "block size", "ns/frame", "us/block", "engine", "/ bare engine");

    const auto row = [&] (const std::string& label, const std::string& name, int blockSize)
    {
        const auto perFrame = value (name, "processor");

        if (perFrame > 0.0)
            std::printf ("%-18s %12.1f %12.2f %12.1f %14.3f\n", label.c_str(), perFrame, perFrame * blockSize / 1000.0,
                         value (name, "engine"), value (name, "ratio"));
    };

    for (const auto blockSize : blockSizes)
        row (std::to_string (blockSize), "processBlock/" + std::to_string (blockSize), blockSize);

    row ("512, silence in", "processBlock/512/silence", 512);

    // Against the engine measured beside it, the excess per frame at the smallest size is the
    // work done once per block, spread over its frames.
    const auto small = "processBlock/" + std::to_string (blockSizes[0]);

    if (const auto perFrame = value (small, "processor"); perFrame > 0.0)
        std::printf ("work per block: about %.2f us\n", (perFrame - value (small, "engine")) * blockSizes[0] / 1000.0);

    const auto median = [&reporter] (const std::string& name)
    { return reporter.medianNanoseconds (name).value_or (0.0); };
    std::printf ("\nEditor painting, ms per repaint (median; a timer tick comes every 50 ms, so an open editor\n"
                 "keeps 2 %% of a core busy per ms of whole-window paint)\n");
    std::printf ("%-14s %6s %12s %14s %12s %14s %10s\n", "window", "scale", "paint()", "whole window", "paint() cached",
                 "window cached", "direct/cached");

    for (const auto& c : paintCases())
    {
        if (c.cached)
            continue;

        auto cached = c;
        cached.cached = true;
        const auto direct = median (paintName ("window", c));
        const auto fromCache = median (paintName ("window", cached));
        std::printf ("%-14s %6.0f %12.2f %14.2f %12.2f %14.2f %10.1f\n", sizeText (c.size).c_str(), c.scale,
                     median (paintName ("paint", c)) / 1e6, direct / 1e6, median (paintName ("paint", cached)) / 1e6,
                     fromCache / 1e6, fromCache > 0.0 ? direct / fromCache : 0.0);
    }

    if (const auto variation = reporter.largestVariation ("ratio"))
        std::printf ("largest coefficient of variation of a ratio over repetitions: %.1f %%\n", *variation * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    for (const auto blockSize : blockSizes)
        benchmark::RegisterBenchmark (("processBlock/" + std::to_string (blockSize)).c_str(), processBlockBenchmark,
                                      blockSize, false)
            ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("processBlock/512/silence", processBlockBenchmark, 512, true)
        ->Unit (benchmark::kMicrosecond);

    for (const auto& c : paintCases())
    {
        benchmark::RegisterBenchmark (paintName ("paint", c).c_str(), paintBenchmark, c, false)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (paintName ("window", c).c_str(), paintBenchmark, c, true)
            ->Unit (benchmark::kMillisecond);
    }

    MedianReporter reporter;

    if (! runBenchmarks (argc, argv, reporter))
        return 2;

    printTable (reporter);
    return 0;
}
