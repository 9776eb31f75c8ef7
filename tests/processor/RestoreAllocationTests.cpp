// A restore under memory that runs short, as a host's limits or a full machine make it: what a
// damaged or crafted block may ask of the allocator, and what an allocation failing anywhere in a
// restore leaves behind.

#include "processor/DelaySuiteProcessor.h"
#include "tests/support/AllocationLimits.h"
#include "tests/support/HostileStates.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock save (DelaySuiteProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A processor that holds a project of its own, in a layout of its own, as a host's session does.
void holdAProject (DelaySuiteProcessor& processor)
{
    const auto project = hostile_states::blockOf (
        R"(<MORVELS><PARAM id="mix" value="0.8"/><NOTE text="kept"/><PARAM id="time" value="1234"/></MORVELS>)");
    ASSERT_TRUE (processor.restoreState (project.getData(), static_cast<int> (project.getSize())));
}
} // namespace

// Every block is at most 1 MiB when read (a larger one is refused unread); reading it, checking
// its save and setting the parameters must never need a request anywhere near what a block could
// make the framework ask for: 64 MB at once, where one attribute could ask for gigabytes.
TEST (RestoreAllocation, NoHostileBlockAsksForMoreThan64MBAtOnce)
{
    if (! allocation_limits::isAvailable())
        GTEST_SKIP() << "the allocator cannot be replaced in this build";

    constexpr size_t limit = size_t { 64 } << 20;

    for (const size_t bytes : { size_t { 1 } << 10, size_t { 64 } << 10, size_t { 1000000 }, size_t { 4 } << 20 })
    {
        for (const auto& hostile : hostile_states::hostileStates (bytes))
        {
            SCOPED_TRACE (testing::Message() << hostile.shape << ", " << hostile.text.size() << " bytes");
            DelaySuiteProcessor processor;
            holdAProject (processor);
            const auto block = hostile_states::blockOf (hostile.text);
            bool taken = false;
            size_t largest = 0;

            {
                const allocation_limits::SizeLimit sizeLimit (limit);
                EXPECT_NO_THROW (taken = processor.restoreState (block.getData(), static_cast<int> (block.getSize())));
                largest = sizeLimit.largestRequest();
            }

            EXPECT_EQ (taken, hostile.taken);
            EXPECT_LE (largest, limit);
        }
    }
}

// Whichever allocation of a restore fails, nothing leaves the host's call, and the project is as
// it was: the same values, the same layout in the next save. Each allocation of a whole restore is
// made to fail in turn; then the same block, with memory to spare, is taken.
TEST (RestoreAllocation, AFailedAllocationAnywhereInARestoreLeavesTheProjectAsItWas)
{
    if (! allocation_limits::isAvailable())
        GTEST_SKIP() << "the allocator cannot be replaced in this build";

    // Every step of a restore: an unknown element kept, a parameter given no number, a value out
    // of range, a repeated attribute, a parameter the block leaves out added by the save.
    const auto block = hostile_states::blockOf (
        R"(<?xml version="1.0" encoding="UTF-8"?> <MORVELS><PARAM id="time" value="700"/>)"
        R"(<NOTE text="a &amp; b"><![CDATA[x]]></NOTE><PARAM id="repeats" value="abc"/>)"
        R"(<PARAM id="output" value="1e400"/><PARAM id="mode" value="2" value="1"/></MORVELS>)");

    DelaySuiteProcessor processor;
    holdAProject (processor);
    const auto before = save (processor);
    const auto* time = processor.parameterState.getRawParameterValue ("time");
    const auto* output = processor.parameterState.getRawParameterValue ("output");
    const auto* mode = processor.parameterState.getRawParameterValue ("mode");
    const auto timeBefore = time->load();

    long allocationsOfARestore = 0;
    {
        DelaySuiteProcessor probe;
        holdAProject (probe);
        const allocation_limits::FailingAllocation none (-1);
        ASSERT_TRUE (probe.restoreState (block.getData(), static_cast<int> (block.getSize())));
        allocationsOfARestore = none.allocations();
    }
    ASSERT_GT (allocationsOfARestore, 10);

    for (long n = 1; n <= allocationsOfARestore; ++n)
    {
        SCOPED_TRACE (testing::Message() << "allocation " << n << " of " << allocationsOfARestore << " failed");
        {
            const allocation_limits::FailingAllocation failing (n);
            EXPECT_NO_THROW (processor.setStateInformation (block.getData(), static_cast<int> (block.getSize())));
            ASSERT_GE (failing.allocations(), n) << "the restore made fewer allocations than counted";
        }

        ASSERT_EQ (time->load(), timeBefore);
        ASSERT_EQ (save (processor), before);
    }

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (time->load(), 700.0f);
    EXPECT_FLOAT_EQ (output->load(), 6.0f);
    EXPECT_FLOAT_EQ (mode->load(), 2.0f);
}
