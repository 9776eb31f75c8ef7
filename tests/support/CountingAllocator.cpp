/*
 * Replaces the global operator new and delete with versions built on the C allocator, and counts
 * the allocations of a thread whose counting flag is on. AllocationCounter zeroes the total and
 * sets the flag; stop clears the flag and returns the total. The flag belongs to one thread but
 * the total is shared, so keep one counter alive at a time. Releases and direct calls of malloc
 * are not counted.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#if defined(_WIN32)
# include <malloc.h>
#endif
#include <new>

namespace
{
// Only the thread that armed the counter is watched: the audio path runs on the caller's thread,
// while the framework's own threads may allocate at any time.
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    // Counted before the memory is requested, so an attempt that then fails is included.
    if (counting)
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;

    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, which std::aligned_alloc may require: 100 bytes at
    // alignment 64 become 163 / 64 * 64 = 128. A size of zero stays zero and is replaced by one
    // alignment unit below.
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

// Memory from _aligned_malloc must go back through _aligned_free, so the aligned forms of delete
// come here instead of calling std::free.
void releaseAligned (void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}
} // namespace

namespace allocation_test
{
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

long AllocationCounter::stop()
{
    counting = false;
    return allocations.load();
}
} // namespace allocation_test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Going through allocate keeps these calls in the count. The exception must be caught here, as
    // one leaving a noexcept function would end the program.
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
