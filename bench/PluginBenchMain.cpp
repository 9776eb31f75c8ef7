// kelmsfold-plugin-bench [Google Benchmark options]
//
// The processor's processBlock at three block sizes against the bare engine at the same
// settings, and the editor's painting at its opening and largest sizes. Prints one short table.

#include "bench/BenchSignals.h"
#include "bench/EngineBenchCases.h"
#include "bench/MedianReporter.h"
#include "processor/DelaySuiteProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

// The same settings and signal as the engine table's defaults row, through the processor.
void processBlockBenchmark (benchmark::State& state, int blockSize, bool silentInput)
{
    DelaySuiteProcessor processor;
    processor.prepareToPlay (benchSampleRate, blockSize);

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

    for (int frames = 0; frames < warmUpBlocks * benchBlockSize; frames += blockSize)
        processOneBlock();

    for (auto _ : state)
    {
        processOneBlock();
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void engineBenchmark (benchmark::State& state)
{
    const FlushDenormals flushDenormals;
    EngineRunner runner ({ "defaults", pluginDefaults() });
    runner.run (warmUpBlocks);

    for (auto _ : state)
    {
        runner.processBlock();
        benchmark::DoNotOptimize (runner.blockLeft());
        benchmark::ClobberMemory();
    }
}

// A timer tick repaints the whole window: the editor's own paint and then its controls.
void paintBenchmark (benchmark::State& state, WindowSize size, bool wholeWindow)
{
    DelaySuiteProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (size.width, size.height);
    juce::Image image (juce::Image::ARGB, size.width, size.height, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);

        if (wholeWindow)
            editor->paintEntireComponent (g, true);
        else
            editor->paint (g);
    }
}

void printTable (const MedianReporter& reporter)
{
    const auto median = [&reporter] (const std::string& name)
    { return reporter.medianNanoseconds (name).value_or (0.0); };
    const auto engine = median ("engine/defaults") / benchBlockSize;

    std::printf ("\nprocessBlock at the defaults, 48 kHz stereo (median)\n");
    std::printf ("%-22s %12s %12s %14s\n", "block size", "ns/frame", "us/block", "/ bare engine");
    std::printf ("%-22s %12.1f %12.2f %14s\n", "bare engine, 512", engine, engine * benchBlockSize / 1000.0, "1.00");

    double smallest = 0.0, largest = 0.0;

    for (const auto blockSize : blockSizes)
    {
        const auto perBlock = median ("processBlock/" + std::to_string (blockSize));
        const auto perFrame = perBlock / blockSize;

        if (blockSize == blockSizes[0])
            smallest = perFrame;

        largest = perFrame;
        std::printf ("%-22d %12.1f %12.2f %14.3f\n", blockSize, perFrame, perBlock / 1000.0,
                     engine > 0.0 ? perFrame / engine : 0.0);
    }

    if (const auto silence = median ("processBlock/512/silence") / 512.0; silence > 0.0)
        std::printf ("%-22s %12.1f %12.2f %14.3f\n", "512, silence in", silence, silence * 512.0 / 1000.0,
                     engine > 0.0 ? silence / engine : 0.0);

    // The frames cost the same at any size, so the difference is the work done once per block.
    if (smallest > 0.0 && largest > 0.0)
        std::printf ("work per block: about %.2f us\n", (smallest - largest) * blockSizes[0] / 1000.0);

    std::printf ("\nEditor painting, ms per repaint (median; a timer tick comes every 50 ms)\n");
    std::printf ("%-14s %12s %14s\n", "window", "paint()", "whole window");

    for (const auto size : windowSizes)
        std::printf ("%-14s %12.2f %14.2f\n", sizeText (size).c_str(), median ("paint/" + sizeText (size)) / 1e6,
                     median ("window/" + sizeText (size)) / 1e6);

    if (const auto variation = reporter.largestVariation())
        std::printf ("largest coefficient of variation over repetitions: %.1f %%\n", *variation * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark ("engine/defaults", engineBenchmark)->Unit (benchmark::kMicrosecond);

    for (const auto blockSize : blockSizes)
        benchmark::RegisterBenchmark (("processBlock/" + std::to_string (blockSize)).c_str(), processBlockBenchmark,
                                      blockSize, false)
            ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("processBlock/512/silence", processBlockBenchmark, 512, true)
        ->Unit (benchmark::kMicrosecond);

    for (const auto size : windowSizes)
    {
        benchmark::RegisterBenchmark (("paint/" + sizeText (size)).c_str(), paintBenchmark, size, false)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("window/" + sizeText (size)).c_str(), paintBenchmark, size, true)
            ->Unit (benchmark::kMillisecond);
    }

    MedianReporter reporter;

    if (! runBenchmarks (argc, argv, reporter))
        return 2;

    printTable (reporter);
    return 0;
}
