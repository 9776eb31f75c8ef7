/*
 * Replaces the allocator, operator new and delete and three pthread lock functions with versions
 * that call note and then forward to the real ones. While the thread's watching flag is on, note
 * adds to a total for the kind of call and stores the return address in a fixed table. Watch
 * clears and arms this state, and stop disarms it and returns the totals. callsFrom and describe
 * turn the addresses into file names later and allocate while doing so, so stop the watch before
 * asking. The totals and the table are shared by the whole process.
 */
#include "tests/support/AudioThreadWatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/GlibcAllocator.h"

#if KELMSFOLD_CAN_REPLACE_ALLOCATOR
# define KELMSFOLD_WATCH_CALLS 1
#endif

#if KELMSFOLD_WATCH_CALLS
# include <cerrno>
# include <dlfcn.h>
# include <new>
# include <pthread.h>

namespace
{
using audio_thread_watch::Call;

// Plain zero-initialised thread-locals need no allocation to reach, even inside malloc.
thread_local bool watching = false;

// Indexed by the value of Call: 0 allocation, 1 release, 2 lock. The fields of Tally and the names
// in describe rely on the same order.
std::array<std::atomic<long>, 3> counts {};

// Only the raw address and the kind are kept, because building a file name inside a replaced
// function would itself allocate and be noted.
struct Remembered
{
    std::atomic<const void*> caller { nullptr };
    std::atomic<int> kind { 0 };
};

// Calls past this number still count in the totals but leave no caller behind.
constexpr int capacity = 512;
std::array<Remembered, capacity> remembered;
std::atomic<int> numRemembered { 0 };

// Runs inside malloc and the lock functions, so it must not allocate or lock; it uses atomics and
// a fixed table. The slot number keeps growing past the table: after 600 calls numRemembered is
// 600 while slots 0 to 511 are filled, so readers have to clamp it.
inline void note (Call kind, const void* caller) noexcept
{
    if (! watching)
        return;

    counts[static_cast<size_t> (kind)].fetch_add (1);
    const auto slot = numRemembered.fetch_add (1);

    if (slot < capacity)
    {
        remembered[static_cast<size_t> (slot)].caller = caller;
        remembered[static_cast<size_t> (slot)].kind = static_cast<int> (kind);
    }
}

// The next definition after this program's, resolved on first use; startup may lock before any
// constructor of this file has run.
template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name) noexcept
{
    // Two threads may both find the cache empty and both call dlsym. They store the same address,
    // so no lock is needed, and taking one here would lead back into the function being resolved.
    auto function = cache.load();

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache = function;
    }

    return function;
}

using MutexLock = int (*) (pthread_mutex_t*);
using RwLock = int (*) (pthread_rwlock_t*);
std::atomic<MutexLock> nextMutexLock { nullptr };
std::atomic<RwLock> nextReadLock { nullptr };
std::atomic<RwLock> nextWriteLock { nullptr };

void* allocateAligned (size_t alignment, size_t size)
{
    if (void* p = __libc_memalign (alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Goes straight to __libc_malloc, since operator new has already noted the call and the replaced
// malloc would note it again.
void* allocate (size_t size)
{
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

// A macro, because it has to expand in the replaced function itself to give that function's
// caller. In a separate helper it could yield an address inside the replacement instead.
# define KELMSFOLD_CALLER __builtin_return_address (0)

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        note (Call::allocation, KELMSFOLD_CALLER);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        note (Call::allocation, KELMSFOLD_CALLER);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        // Counts as one allocation whether the block grows, shrinks or moves; freeing the old
        // block is not noted as a release.
        note (Call::allocation, KELMSFOLD_CALLER);
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        note (Call::allocation, KELMSFOLD_CALLER);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        note (Call::allocation, KELMSFOLD_CALLER);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // Noted before the alignment is checked, so a call rejected with EINVAL counts as well.
        note (Call::allocation, KELMSFOLD_CALLER);

        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void free (void* pointer) noexcept
    {
        // Freeing null does nothing, so it is not counted as a release.
        if (pointer != nullptr)
            note (Call::release, KELMSFOLD_CALLER);

        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        // Noted before the lock is taken, so an uncontended lock counts like one that waits.
        note (Call::lock, KELMSFOLD_CALLER);
        return nextDefinition (nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        note (Call::lock, KELMSFOLD_CALLER);
        return nextDefinition (nextReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        note (Call::lock, KELMSFOLD_CALLER);
        return nextDefinition (nextWriteLock, "pthread_rwlock_wrlock") (lock);
    }
}

// operator new and delete too, so that the caller remembered is the code that asked for memory
// rather than the C++ runtime's own operator new.
void* operator new (size_t size)
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return allocate (size);
}

void* operator new[] (size_t size)
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return allocate (size);
}

void* operator new (size_t size, std::align_val_t alignment)
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return allocateAligned (static_cast<size_t> (alignment), size);
}

void* operator new[] (size_t size, std::align_val_t alignment)
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return allocateAligned (static_cast<size_t> (alignment), size);
}

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    note (Call::allocation, KELMSFOLD_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}

// The null test guards only the note. The macro expands to two statements, so it needs a braced
// body around it, and it stays a macro so that KELMSFOLD_CALLER refers to the caller of operator
// delete.
# define KELMSFOLD_RELEASE(pointer)        \
  if ((pointer) != nullptr)                \
   note (Call::release, KELMSFOLD_CALLER); \
  __libc_free (pointer)

void operator delete (void* p) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete[] (void* p) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete (void* p, size_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete[] (void* p, size_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete (void* p, std::align_val_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { KELMSFOLD_RELEASE (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { KELMSFOLD_RELEASE (p); }
#endif

namespace audio_thread_watch
{
#if KELMSFOLD_WATCH_CALLS
bool isAvailable() { return true; }

Watch::Watch()
{
    for (auto& count : counts)
        count = 0;

    // Old table entries are not wiped: resetting the number hides them until new calls overwrite
    // them. Arming comes last, after the totals are back at zero.
    numRemembered = 0;
    watching = true;
}

Watch::~Watch() { watching = false; }

Tally Watch::stop()
{
    // Disarms before reading. The totals stay as they are until the next Watch, so the
    // destructor's second disarming changes nothing.
    watching = false;
    return { counts[0].load(), counts[1].load(), counts[2].load() };
}

namespace
{
struct RememberedCall
{
    Call kind;
    std::string file;
    uintptr_t offset; // of the caller in its file, for addr2line
};

std::vector<RememberedCall> rememberedCalls()
{
    std::vector<RememberedCall> calls;
    const auto n = std::min (numRemembered.load(), capacity);

    for (int i = 0; i < n; ++i)
    {
        const auto& entry = remembered[static_cast<size_t> (i)];
        const auto* caller = entry.caller.load();
        Dl_info info {};
        // An address in no loaded file gets the name "?" and, as info starts zeroed, its full
        // value as offset. Otherwise the load base is subtracted: 0x7f0000001234 in a file loaded
        // at 0x7f0000000000 gives 0x1234. A library unloaded before this point can no longer be
        // named.
        const bool found = dladdr (caller, &info) != 0 && info.dli_fname != nullptr;
        calls.push_back ({ static_cast<Call> (entry.kind.load()), found ? info.dli_fname : "?",
                           reinterpret_cast<uintptr_t> (caller) - reinterpret_cast<uintptr_t> (info.dli_fbase) });
    }

    return calls;
}
} // namespace

long Watch::callsFrom (Call kind, const std::string& fileName) const
{
    long n = 0;

    // Matches any part of the path, directories included. Calls that did not fit in the table are
    // missing here, so the result can be lower than the total from stop.
    for (const auto& call : rememberedCalls())
        if (call.kind == kind && call.file.find (fileName) != std::string::npos)
            ++n;

    return n;
}

std::string Watch::describe() const
{
    static const char* const names[] { "allocation", "release", "lock" };
    std::map<std::tuple<Call, std::string, uintptr_t>, long> grouped;

    // Calls from the same place share a key and add up; a new key starts at zero. The map's order
    // sorts the text by kind, then file, then offset.
    for (const auto& call : rememberedCalls())
        ++grouped[{ call.kind, call.file, call.offset }];

    std::ostringstream text;

    for (const auto& [call, n] : grouped)
        text << n << " x " << names[static_cast<int> (std::get<0> (call))] << " from " << std::get<1> (call) << " +0x"
             << std::hex << std::get<2> (call) << std::dec << "\n";

    return text.str();
}
#else
bool isAvailable() { return false; }

Watch::Watch() = default;
Watch::~Watch() = default;

// Zeros here mean that nothing was watched, which only isAvailable tells apart from a quiet
// thread.
Tally Watch::stop() { return {}; }

long Watch::callsFrom (Call, const std::string&) const { return 0; }

std::string Watch::describe() const { return {}; }
#endif
} // namespace audio_thread_watch
