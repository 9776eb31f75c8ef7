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
// it was: the same values, the same layout in the next save. The first allocation of a restore
// fails, then the second, and so on until a restore makes fewer allocations than the one chosen
// to fail: that restore went through, and takes the block.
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
    const auto timeBefore = time->load();
    long failed = 1;

    for (;; ++failed)
    {
        ASSERT_LT (failed, 100000) << "a restore that never ends";
        long made = 0;

        {
            const allocation_limits::FailingAllocation failing (failed);
            EXPECT_NO_THROW (processor.setStateInformation (block.getData(), static_cast<int> (block.getSize())));
            made = failing.allocations();
        }

        if (made < failed)
            break;

        ASSERT_EQ (time->load(), timeBefore) << "allocation " << failed << " failed";
        ASSERT_EQ (save (processor), before) << "allocation " << failed << " failed";
    }

    EXPECT_GT (failed, 10) << "a restore allocates";
    EXPECT_FLOAT_EQ (time->load(), 700.0f);
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue ("output")->load(), 6.0f);
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue ("mode")->load(), 2.0f);
}
