#include "tools/render/Benchmark.h"

#include "common/FixedTempoPlayHead.h"
#include "tools/render/RenderStream.h"
#include "tools/render/input/DemoPhrase.h"

#include <iomanip>

namespace kelmsfold::render
{
void runBenchmark (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate,
                   std::ostream& out)
{
    const auto signal = makeBenchSignal (sampleRate, options.benchSeconds);
    const auto blockSize = options.blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    FixedTempoPlayHead playHead;
    playHead.setSampleRate (sampleRate);
    plugin.setPlayHead (&playHead);
    prepareWithSettingsInForce (plugin, sampleRate, blockSize);

    const auto started = juce::Time::getHighResolutionTicks();

    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, signal.getNumSamples() - start);
        block.setSize (2, count, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, signal, channel, start, count);

        midi.clear();
        plugin.processBlock (block, midi);
        playHead.advance (count);
    }

    const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    const auto frames = static_cast<double> (signal.getNumSamples());
    out << "plugin: " << plugin.getName() << '\n'
        << "audio: " << options.benchSeconds << " s stereo at " << sampleRate << " Hz in blocks of " << blockSize
        << '\n'
        << std::fixed << std::setprecision (2) << "real-time factor: " << options.benchSeconds / elapsed << '\n'
        << std::setprecision (2) << "ns per frame: " << elapsed * 1e9 / frames << std::endl;
}

} // namespace kelmsfold::render
