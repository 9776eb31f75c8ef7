/*
 * Puts checks in front of glibc's allocator, so that a test can make chosen requests fail. The C
 * functions ask mayAllocate, operator new asks newMayAllocate, and granted requests go on to the
 * __libc_ functions. SizeLimit and FailingAllocation only switch thread-local variables on and
 * off, so each must be destroyed on the thread that built it. Two of the same class on one thread
 * would share those variables. Where the allocator cannot be replaced, stubs that change nothing
 * stand in.
 */
#include "tests/support/AllocationLimits.h"

#include <algorithm>
#include <new>

#include "tests/support/GlibcAllocator.h"

#if KELMSFOLD_CAN_REPLACE_ALLOCATOR
# define KELMSFOLD_LIMIT_ALLOCATIONS 1
#endif

#if KELMSFOLD_LIMIT_ALLOCATIONS
# include <cerrno>
# include <limits>

namespace
{
// Plain zero-initialised thread-locals need no allocation to reach, even inside malloc.
thread_local bool limiting = false;
thread_local size_t sizeLimit = 0;
thread_local size_t largest = 0;

thread_local bool failing = false;
thread_local long failAt = 0;
thread_local long newCalls = 0;

// Whether a request of this size may be made; keeps the largest while a limit is in force.
bool mayAllocate (size_t size) noexcept
{
    if (! limiting)
        return true;

    // Recorded before the comparison, so that a refused size shows up too. A request equal to the
    // limit passes: with 1024, a request for 1024 is made and one for 1025 is refused.
    largest = std::max (largest, size);
    return size <= sizeLimit;
}

// What operator new asks for: the chosen allocation fails, and so does one past the limit.
bool newMayAllocate (size_t size) noexcept
{
    // The count moves only while failing is set. The test is for equality, so with failAt 3 the
    // calls 1 and 2 pass, call 3 fails and call 4 passes again. The failed call returns before
    // mayAllocate and so never reaches largest.
    if (failing && ++newCalls == failAt)
        return false;

    return mayAllocate (size);
}

// A size of zero becomes one byte, because operator new must not return null and malloc may for
// zero. Calling __libc_malloc rather than malloc keeps the request from being checked twice.
void* allocate (size_t size)
{
    if (newMayAllocate (size))
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

    throw std::bad_alloc();
}

void* allocateAligned (size_t alignment, size_t size)
{
    if (newMayAllocate (size))
        if (void* p = __libc_memalign (alignment, size == 0 ? 1 : size))
            return p;

    throw std::bad_alloc();
}

void* allocateOrNull (size_t size) noexcept
{
    return newMayAllocate (size) ? __libc_malloc (size == 0 ? 1 : size) : nullptr;
}
} // namespace

extern "C"
{
    void* malloc (size_t size) noexcept { return mayAllocate (size) ? __libc_malloc (size) : nullptr; }

    void* calloc (size_t count, size_t size) noexcept
    {
        // A product that would wrap is treated as the largest size, so that it cannot slip under
        // the limit: 2^60 items of 16 bytes would wrap to 0 in 64 bits. Testing size for zero
        // first avoids a division by zero.
        const auto total = size != 0 && count > std::numeric_limits<size_t>::max() / size
            ? std::numeric_limits<size_t>::max()
            : count * size;
        return mayAllocate (total) ? __libc_calloc (count, size) : nullptr;
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        // Only the new size is checked, not the growth. On refusal the old block is untouched and
        // still belongs to the caller, as C requires of a failed realloc.
        return mayAllocate (size) ? __libc_realloc (pointer, size) : nullptr;
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        return mayAllocate (size) ? __libc_memalign (alignment, size) : nullptr;
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        return mayAllocate (size) ? __libc_memalign (alignment, size) : nullptr;
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* p = mayAllocate (size) ? __libc_memalign (alignment, size) : nullptr;

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment)
{
    return allocateAligned (static_cast<size_t> (alignment), size);
}
void* operator new[] (size_t size, std::align_val_t alignment)
{
    return allocateAligned (static_cast<size_t> (alignment), size);
}
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }

// glibc frees plain and aligned blocks through the same function, so the delete forms can ignore
// size and alignment.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }

namespace allocation_limits
{
bool isAvailable() { return true; }

SizeLimit::SizeLimit (size_t maxBytes)
{
    sizeLimit = maxBytes;
    largest = 0;
    limiting = true;
}

SizeLimit::~SizeLimit() { limiting = false; }

size_t SizeLimit::largestRequest() const { return largest; }

FailingAllocation::FailingAllocation (long n)
{
    // Counting restarts here, so n is relative to this object's construction, not to the start of
    // the thread.
    failAt = n;
    newCalls = 0;
    failing = true;
}

FailingAllocation::~FailingAllocation() { failing = false; }

long FailingAllocation::allocations() const { return newCalls; }
} // namespace allocation_limits

#else

namespace allocation_limits
{
bool isAvailable() { return false; }

SizeLimit::SizeLimit (size_t) {}
SizeLimit::~SizeLimit() = default;
size_t SizeLimit::largestRequest() const { return 0; }

FailingAllocation::FailingAllocation (long) {}
FailingAllocation::~FailingAllocation() = default;
long FailingAllocation::allocations() const { return 0; }
} // namespace allocation_limits

#endif
