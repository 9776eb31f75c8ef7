#include "tools/render/RenderStream.h"

#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"
#include "tools/render/Interruption.h"
#include "tools/render/report/Progress.h"

#include <vector>

namespace kelmsfold::render
{
namespace
{
// Applies the changes due by frame start, and those due within the block of count frames from
// there where the plug-in takes them at their own frame (CLAP); returns the index of the next one.
size_t applyDue (const std::vector<ResolvedChange>& changes, size_t next, juce::int64 start, int count)
{
    for (; next < changes.size(); ++next)
    {
        const auto& change = changes[next];

        if (change.frame <= start)
            change.parameter->setValue (change.normalised);
        else if (change.frame < start + count && host::takesChangesWithinBlocks (*change.parameter))
            host::setValueAtFrame (*change.parameter, change.normalised, static_cast<int> (change.frame - start));
        else
            break;
    }

    return next;
}

// The render's output, as the file and the picture take it.
Status emit (RenderStreams& streams, const juce::AudioBuffer<float>& block, int count)
{
    if (auto written = streams.output.write (block, count); ! written.ok())
        return written;

    if (streams.outputPicture != nullptr)
        streams.outputPicture->add (block, count);

    return done();
}

// Hands the first count held frames on to the output and lets go of the rest.
Status releaseHeld (RenderStreams& streams, juce::int64 count)
{
    return streams.held.release (count,
                                 [&streams] (const juce::AudioBuffer<float>& frames, int frameCount)
                                 { return emit (streams, frames, frameCount); });
}

// The frames of a block that follow the input: those up to the tail's last sound go out after
// any quiet ones held before them; the quiet ones after it are held.
Status emitTail (RenderStreams& streams, const juce::AudioBuffer<float>& block, int fromInput, int count)
{
    const auto sure = fromInput + streams.tail.watch (block, fromInput, count - fromInput);

    if (sure > fromInput)
        if (auto released = releaseHeld (streams, streams.held.size()); ! released.ok())
            return released;

    if (auto written = emit (streams, block, sure); ! written.ok())
        return written;

    return streams.held.hold (block, sure, count - sure);
}

// A stereo plug-in's two outputs into the first channel as their mean, as a mono file takes them.
void takeTheMeanOfBothSides (juce::AudioBuffer<float>& block)
{
    auto* left = block.getWritePointer (0);
    const auto* right = block.getReadPointer (1);

    for (int i = 0; i < block.getNumSamples(); ++i)
        left[i] = (left[i] + right[i]) * 0.5f;
}
} // namespace

void prepareWithSettingsInForce (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // JUCE's LV2 host makes a new instance at every preparation and restores the old one's saved
    // state into it, control ports included. A value set since the last block has not reached its
    // port yet (the bypass is the "enabled" port), so the restore would put the old one back:
    // every value is set again on the new instance, which takes them with its first block.
    std::vector<float> valuesSet;

    if (host::isHostedLv2 (plugin))
        for (const auto* parameter : plugin.getParameters())
            valuesSet.push_back (parameter->getValue());

    const auto prepare = [&]
    {
        plugin.prepareToPlay (sampleRate, blockSize);

        for (size_t i = 0; i < valuesSet.size(); ++i)
            plugin.getParameters()[static_cast<int> (i)]->setValue (valuesSet[i]);
    };

    prepare();
    juce::AudioBuffer<float> empty (plugin.getTotalNumInputChannels(), 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.releaseResources();
    prepare();
}

bool feedsMonoThroughStereo (const juce::AudioProcessor& plugin, int numChannels)
{
    return numChannels == 1 && plugin.getTotalNumInputChannels() == 2;
}

Status streamThrough (juce::AudioPluginInstance& plugin, FixedTempoPlayHead& playHead,
                      const std::vector<ResolvedChange>& changes, RenderStreams& streams, int blockSize)
{
    const auto numChannels = streams.input.getNumChannels();
    const bool throughStereo = feedsMonoThroughStereo (plugin, numChannels);
    const auto pluginChannels = throughStereo ? 2 : numChannels;
    const auto inputLength = streams.input.getLength();
    const auto longest = inputLength + streams.tail.longest();
    juce::AudioBuffer<float> block (pluginChannels, blockSize);
    juce::MidiBuffer midi;
    Progress progress (static_cast<double> (longest) > streams.input.getSampleRate());
    size_t nextChange = 0;

    for (juce::int64 start = 0; start < inputLength || ! streams.tail.finished(); start += blockSize)
    {
        if (interruptionRequested())
            return Problem { interrupted, {} };

        const auto count = static_cast<int> (std::min<juce::int64> (blockSize, longest - start));
        nextChange = applyDue (changes, nextChange, start, count);
        block.setSize (pluginChannels, count, false, false, true);
        block.clear();

        // The file's channels: all of the block's, or its first when a mono input goes through
        // a stereo plug-in.
        juce::AudioBuffer<float> fileChannels (block.getArrayOfWritePointers(), numChannels, count);

        // The input, then silence for the tail.
        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, count, inputLength - start));

        if (fromInput > 0 && ! streams.input.read (fileChannels, start, fromInput))
            return failureProblem (streams.input.failure());

        if (streams.inputPicture != nullptr)
            streams.inputPicture->add (fileChannels, fromInput);

        // The block no longer counts as clear once the input is in it: copyFrom skips a clear source.
        if (throughStereo)
        {
            block.setNotClear();
            block.copyFrom (1, 0, block, 0, 0, fromInput);
        }

        midi.clear();
        plugin.processBlock (block, midi);
        playHead.advance (count);

        if (throughStereo)
            takeTheMeanOfBothSides (block);

        if (auto written = emitTail (streams, fileChannels, fromInput, count); ! written.ok())
            return written;

        progress.update (static_cast<double> (start + count) / static_cast<double> (longest));
    }

    // The margin of quiet after the last sound.
    return releaseHeld (streams, streams.tail.quietAtTheEnd());
}
} // namespace kelmsfold::render
