// Built as its own test executable: it replaces the global allocation functions to
// count every allocation the engine makes while the counter is armed.

#include "EngineTestSupport.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <array>

using namespace engine_test;
using allocation_test::AllocationCounter;

namespace
{
volatile int* escapedPointer = nullptr;
}

//==============================================================================
TEST (AllocationCounting, CounterSeesAnAllocation)
{
    // Without this the zero counts below would prove nothing.
    AllocationCounter counter;
    auto* p = new int (7);
    escapedPointer = p;
    // Read before the delete and the expectation, so that only the code under test is counted and
    // not what googletest may allocate.
    const long seen = counter.stop();
    delete p;

    EXPECT_EQ (seen, 1);
}

TEST (AllocationCounting, ProcessingAllocatesNothingInAnyState)
{
    DelayEngine engine;
    auto s = plainSettings();
    // Preparation may allocate, so it happens before the first counter is armed.
    prepareWith (engine, s, 48000.0);

    long total = 0;
    int block = 0;
    constexpr int blockFrames = 300;
    std::array<float, blockFrames> left {}, right {};

    // The loops give 3 x 3 x 2 x 2 x 2 = 72 combinations. One engine runs through them all, so
    // each starts from the state the previous one left.
    for (int mode = 0; mode < 3; ++mode)
        for (int direction = 0; direction < 3; ++direction)
            for (const bool age : { false, true })
                for (const bool bypass : { false, true })
                    for (const bool sync : { false, true })
                    {
                        s.mode = mode;
                        s.direction = direction;
                        s.age = age;
                        s.bypass = bypass;
                        s.sync = sync;
                        s.division = (mode * 5 + direction) % 12;
                        // Goes from 40 ms in the first combination to 40 + 13 x 71 = 963 ms in the
                        // last.
                        s.time = 40.0f + 13.0f * static_cast<float> (block); // starts cross-fades
                        s.repeats = 0.9f;
                        s.drift = 1.0f;
                        s.character = 0.8f;
                        s.output = -3.0f;

                        AllocationCounter counter;
                        // The engine gets a copy, so nothing it may change in the settings reaches
                        // the next combination.
                        auto blockSettings = s;
                        engine.applySettings (blockSettings, 120.0 + block);

                        // These 600 frames and the 300 below are fewer than the 1680 of a 35 ms
                        // fade at 48 kHz, so a fade can run on into the next combination.
                        for (int n = 0; n < 600; ++n)
                            process (engine, testSignal (n, 0), testSignal (n, 1));

                        // And a block through the block loop.
                        for (int n = 0; n < blockFrames; ++n)
                        {
                            left[static_cast<std::size_t> (n)] = testSignal (n, 0);
                            right[static_cast<std::size_t> (n)] = testSignal (n, 1);
                        }

                        engine.processBlock (left.data(), right.data(), blockFrames);

                        total += counter.stop();
                        ++block;
                    }

    EXPECT_EQ (total, 0);
}

TEST (AllocationCounting, PreparingAtASmallerRateReusesTheLines)
{
    DelayEngine engine;
    prepareWith (engine, plainSettings(), 192000.0);

    // Armed only after the largest rate has been prepared. The second rate is higher than the
    // first but still below 192 kHz, so both must fit into the existing lines, which keep their
    // size.
    AllocationCounter counter;
    engine.prepare (44100.0);
    engine.prepare (96000.0);
    const long seen = counter.stop();

    EXPECT_EQ (seen, 0);
    EXPECT_EQ (stateOf (engine).delayBufferLeft.size(), 960008u);
}
