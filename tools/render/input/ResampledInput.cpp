#include "tools/render/input/ResampledInput.h"

#include <soxr.h>

#include <array>
#include <cmath>

namespace kelmsfold::render
{
namespace
{
constexpr int sourceBlockFrames = 4096;
} // namespace

Result<std::unique_ptr<ResampledInput>> ResampledInput::create (BlockSource& source, double toRate)
{
    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto qualitySpec = soxr_quality_spec (SOXR_HQ, 0);
    soxr_error_t problem = nullptr;
    jassert (source.getNumChannels() <= 2);
    auto* converter = soxr_create (source.getSampleRate(), toRate, static_cast<unsigned> (source.getNumChannels()),
                                   &problem, &ioSpec, &qualitySpec, nullptr);

    if (converter == nullptr)
        return failureProblem (juce::String ("cannot resample from ") + juce::String (source.getSampleRate())
                               + " Hz to " + juce::String (toRate)
                               + " Hz: " + (problem != nullptr ? problem : "unknown error"));

    return std::unique_ptr<ResampledInput> (new ResampledInput (source, converter, toRate));
}

ResampledInput::ResampledInput (BlockSource& sourceToRead, soxr* converterToUse, double toRate) :
    source (sourceToRead),
    converter (converterToUse),
    rate (toRate),
    length (static_cast<juce::int64> (
        std::llround (static_cast<double> (sourceToRead.getLength()) * toRate / sourceToRead.getSampleRate()))),
    sourceBlock (sourceToRead.getNumChannels(), sourceBlockFrames),
    pending (sourceToRead.getNumChannels(),
             static_cast<int> (std::ceil (sourceBlockFrames * toRate / sourceToRead.getSampleRate())) + 64)
{
}

ResampledInput::~ResampledInput() { soxr_delete (converter); }

// Converts more of the source (or, past its end, what the converter still holds) into pending.
bool ResampledInput::refill()
{
    if (blockUsed == blockFrames && ! sourceDone)
    {
        blockFrames = static_cast<int> (juce::jmin<juce::int64> (sourceBlockFrames, source.getLength() - sourceRead));
        blockUsed = 0;
        sourceDone = blockFrames == 0;

        if (! sourceDone && ! source.read (sourceBlock, sourceRead, blockFrames))
            return false;

        sourceRead += blockFrames;
    }

    std::array<const float*, 2> input {};
    std::array<float*, 2> output {};

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        input[static_cast<size_t> (channel)] = sourceBlock.getReadPointer (channel, blockUsed);
        output[static_cast<size_t> (channel)] = pending.getWritePointer (channel);
    }

    // A null input asks the converter for what it still holds.
    size_t used = 0, made = 0;
    const auto problem =
        soxr_process (converter, sourceDone ? nullptr : input.data(), static_cast<size_t> (blockFrames - blockUsed),
                      &used, output.data(), static_cast<size_t> (pending.getNumSamples()), &made);

    blockUsed += static_cast<int> (used);
    pendingStart = 0;
    pendingEnd = static_cast<int> (made);
    flushed = sourceDone && made == 0;

    if (problem != nullptr)
        reason = "cannot resample from " + juce::String (source.getSampleRate()) + " Hz to " + juce::String (rate)
            + " Hz: " + problem;

    return problem == nullptr;
}

bool ResampledInput::read (juce::AudioBuffer<float>& block, juce::int64 start, int count)
{
    jassert (start == produced);
    juce::ignoreUnused (start);
    int written = 0;

    while (written < count)
    {
        if (pendingStart == pendingEnd)
        {
            if (flushed)
                break;

            if (! refill())
                return false;

            continue;
        }

        const auto take = juce::jmin (count - written, pendingEnd - pendingStart);

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, written, pending, channel, pendingStart, take);

        pendingStart += take;
        written += take;
    }

    // The converter may end a frame or two short of the rounded length: silence fills it.
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        block.clear (channel, written, count - written);

    produced += count;
    return true;
}
} // namespace kelmsfold::render
