#pragma once

#include <cstddef>

// Memory as it is when it runs short, for one thread: requests above a size fail, or one chosen
// allocation fails, as a full machine or a host's limit would make them fail. The program that
// links AllocationLimits.cpp has the C allocator (malloc and its relatives) and operator new
// replaced for the whole process. Linux with glibc only, and not under a sanitizer, which
// replaces the allocator itself.

namespace allocation_limits
{
// False where the allocator cannot be replaced; tests that need it skip then.
bool isAvailable();

/** While alive, every request that the constructing thread makes for more than maxBytes at once,
    through the C allocator or operator new, fails: malloc returns null, operator new throws
    std::bad_alloc. The largest request is kept, failed or not.
*/
class SizeLimit
{
public:
    explicit SizeLimit (size_t maxBytes);
    ~SizeLimit();

    size_t largestRequest() const;

    SizeLimit (const SizeLimit&) = delete;
    SizeLimit& operator= (const SizeLimit&) = delete;
};

/** While alive, the n-th allocation through operator new that the constructing thread makes
    (counting from 1) throws std::bad_alloc; the others are made. Only operator new fails: the
    framework checks what it asks of operator new, not always what it asks of malloc.
*/
class FailingAllocation
{
public:
    explicit FailingAllocation (long n);
    ~FailingAllocation();

    // The allocations through operator new so far, the failed one included.
    long allocations() const;

    FailingAllocation (const FailingAllocation&) = delete;
    FailingAllocation& operator= (const FailingAllocation&) = delete;
};
} // namespace allocation_limits
