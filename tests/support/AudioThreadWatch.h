#pragma once

#include <string>

// Watches one thread for the calls that have no place on an audio thread: the C allocator
// (malloc and its relatives, and free) with operator new and delete, and the blocking lock entry
// points (pthread_mutex_lock, pthread_rwlock_rdlock and pthread_rwlock_wrlock). The program
// that links AudioThreadWatch.cpp has them replaced for the whole process, shared libraries it
// loads included, so that a plug-in's own calls are seen too. Linux with glibc only, and not
// under a sanitizer, which replaces the allocator itself.

namespace audio_thread_watch
{
// False where the calls cannot be watched; tests that need the watch skip then.
bool isAvailable();

enum class Call
{
    allocation,
    release,
    lock
};

struct Tally
{
    long allocations = 0;
    long releases = 0;
    long locks = 0;
};

/** Counts the calls made on the constructing thread while it is alive, one watch at a time. */
class Watch
{
public:
    Watch();
    ~Watch();

    Tally stop();

    /** How many of the calls of this kind came from code in a loaded file whose path contains
        fileName: the program or a shared library. Only the first few hundred calls of a watch
        are remembered.
    */
    long callsFrom (Call kind, const std::string& fileName) const;

    /** The remembered calls by kind and file, for failure messages. */
    std::string describe() const;

    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;
};
} // namespace audio_thread_watch
