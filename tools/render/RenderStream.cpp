#include "tools/render/RenderStream.h"

#include "tools/render/Interruption.h"
#include "tools/render/Progress.h"

namespace kelmsfold::render
{
namespace
{
// Applies the changes due by frame start; returns the index of the next one.
size_t applyDue (const std::vector<ResolvedChange>& changes, size_t next, juce::int64 start)
{
    for (; next < changes.size() && changes[next].frame <= start; ++next)
        changes[next].parameter->setValue (changes[next].normalised);

    return next;
}

void draw (WaveformEnvelope* picture, const juce::AudioBuffer<float>& block, int count)
{
    if (picture != nullptr)
        picture->add (block, count);
}
} // namespace

StreamEnd streamThrough (juce::AudioPluginInstance& plugin, FixedTempoPlayHead& playHead,
                         const std::vector<ResolvedChange>& changes, RenderStreams& streams, int blockSize)
{
    const auto numChannels = streams.input.getNumChannels();
    const auto inputLength = streams.input.getLength();
    const auto longest = inputLength + streams.tail.longest();
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    Progress progress (static_cast<double> (longest) > streams.input.getSampleRate());
    size_t nextChange = 0;

    for (juce::int64 start = 0; start < inputLength || ! streams.tail.finished(); start += blockSize)
    {
        if (interruptionRequested())
            return StreamEnd::interrupted;

        nextChange = applyDue (changes, nextChange, start);
        const auto count = static_cast<int> (std::min<juce::int64> (blockSize, longest - start));
        block.setSize (numChannels, count, false, false, true);
        block.clear();

        // The input, then silence for the tail.
        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, count, inputLength - start));

        if (fromInput > 0 && ! streams.input.read (block, start, fromInput))
            return StreamEnd::unreadableInput;

        draw (streams.inputPicture, block, fromInput);
        midi.clear();
        plugin.processBlock (block, midi);
        playHead.advance (count);

        const auto kept = fromInput + streams.tail.watch (block, fromInput, count - fromInput);

        if (! streams.output.write (block, kept))
            return StreamEnd::failedWrite;

        draw (streams.outputPicture, block, kept);
        progress.update (static_cast<double> (start + count) / static_cast<double> (longest));
    }

    return StreamEnd::complete;
}
} // namespace kelmsfold::render
