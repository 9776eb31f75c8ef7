// Built as its own test executable: it replaces the global allocation functions to
// count every allocation the engine makes while the counter is armed.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#if defined(_WIN32)
# include <malloc.h>
#endif
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load())
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting.load())
        ++allocations;

    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = (size + align - 1) / align * align;

#if defined(_WIN32)
    if (void* p = _aligned_malloc (rounded == 0 ? align : rounded, align))
        return p;
#else
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
#endif

    throw std::bad_alloc();
}

/** Arms the counter for its lifetime and reports what it saw. */
struct AllocationCounter
{
    AllocationCounter()
    {
        allocations = 0;
        counting = true;
    }

    ~AllocationCounter() { counting = false; }

    long stop()
    {
        counting = false;
        return allocations.load();
    }
};

void releaseAligned (void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}

volatile int* escapedPointer = nullptr;
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

using namespace engine_test;

//==============================================================================
TEST (AllocationCounting, CounterSeesAnAllocation)
{
    // Without this the zero counts below would prove nothing.
    AllocationCounter counter;
    auto* p = new int (7);
    escapedPointer = p;
    const long seen = counter.stop();
    delete p;

    EXPECT_EQ (seen, 1);
}

TEST (AllocationCounting, ProcessingAllocatesNothingInAnyState)
{
    DelayEngine engine;
    auto s = plainSettings();
    prepareWith (engine, s, 48000.0);

    long total = 0;
    int block = 0;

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
                        s.time = 40.0f + 13.0f * static_cast<float> (block); // starts cross-fades
                        s.repeats = 0.9f;
                        s.drift = 1.0f;
                        s.character = 0.8f;
                        s.output = -3.0f;

                        AllocationCounter counter;
                        auto blockSettings = s;
                        engine.applySettings (blockSettings, 120.0 + block);

                        for (int n = 0; n < 600; ++n)
                            process (engine, testSignal (n, 0), testSignal (n, 1));

                        total += counter.stop();
                        ++block;
                    }

    EXPECT_EQ (total, 0);
}

TEST (AllocationCounting, PreparingAtASmallerRateReusesTheLines)
{
    DelayEngine engine;
    prepareWith (engine, plainSettings(), 192000.0);

    AllocationCounter counter;
    engine.prepare (44100.0);
    engine.prepare (96000.0);
    const long seen = counter.stop();

    EXPECT_EQ (seen, 0);
    EXPECT_EQ (engine.delayBufferLeft.size(), 960008u);
}
