#pragma once

// Counts the calls of the global allocation functions that the thread holding an
// AllocationCounter makes while the counter is alive.
// Link CountingAllocator.cpp into a test binary of its own: it replaces operator new and delete
// for the whole program.

namespace allocation_test
{
/** Arms the counter for its lifetime; stop() disarms it and returns what it saw. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    long stop();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
} // namespace allocation_test
