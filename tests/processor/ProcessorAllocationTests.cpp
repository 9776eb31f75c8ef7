// The whole audio path of the processor, from processBlock down, must not allocate: parameters
// are read, the engine runs and the display values are published without touching the heap.

#include "common/FixedTempoPlayHead.h"
#include "processor/DelaySuiteProcessor.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using allocation_test::AllocationCounter;

namespace
{
void set (DelaySuiteProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

// In an LV2 host the first block after a preparation also settles the engine on the values then
// in force, so both kinds of processor are watched from their first block.
TEST (ProcessorAllocation, ProcessBlockAllocatesNothingInAnyState)
{
    for (const auto wrapperType :
         { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapperType));
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperType);
        DelaySuiteProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        kelmsfold::FixedTempoPlayHead playHead { 120.0 };
        processor.setPlayHead (&playHead);
        set (processor, "drift", 0.8f);
        set (processor, "output", -3.0f);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (7);
        long total = 0;
        int blocks = 0;
        int blocksNotInTheirState = 0;

        for (int mode = 0; mode < 3; ++mode)
            for (int direction = 0; direction < 3; ++direction)
                for (int flags = 0; flags < 8; ++flags)
                {
                    // Parameter changes happen outside the counted region, as host automation would.
                    set (processor, "mode", static_cast<float> (mode));
                    set (processor, "direction", static_cast<float> (direction));
                    set (processor, "bypass", (flags & 1) != 0 ? 1.0f : 0.0f);
                    set (processor, "age", (flags & 2) != 0 ? 1.0f : 0.0f);
                    set (processor, "sync", (flags & 4) != 0 ? 1.0f : 0.0f);
                    const auto time = 40.0f + static_cast<float> (blocks * 23 % 1960);
                    set (processor, "time", time);
                    const double bpm = 60.0 + blocks % 200;
                    playHead.setTempo (bpm);

                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            buffer.setSample (channel, i, random.nextFloat() - 0.5f);

                    midi.clear();
                    AllocationCounter counter;
                    processor.processBlock (buffer, midi);
                    total += counter.stop();
                    ++blocks;

                    // The block ran in the state it was given: the host's tempo and, free, the time
                    // reach the display values, and the output is finite.
                    const std::equal_to<float> same;
                    const bool tempoShown = same (processor.displayTempo.load(), static_cast<float> (bpm));
                    const bool timeShown = (flags & 4) != 0 || same (processor.displayDelayMs.load(), time);
                    const bool finite = std::isfinite (buffer.getMagnitude (0, buffer.getNumSamples()));

                    if (! (tempoShown && timeShown && finite))
                        ++blocksNotInTheirState;
                }

        EXPECT_EQ (blocksNotInTheirState, 0);
        EXPECT_EQ (total, 0);
    }
}

TEST (ProcessorAllocation, TheCounterSeesAllocations)
{
    AllocationCounter counter;
    auto text = std::make_unique<juce::String> ("allocated");
    EXPECT_GT (counter.stop(), 0);
}
