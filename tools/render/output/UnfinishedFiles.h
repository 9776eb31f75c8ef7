#pragma once

#include <juce_core/juce_core.h>

namespace kelmsfold::render
{
/** Marks a hidden file that a job has not finished, for as long as this lives, so that a second
    interruption, which ends the process from its signal handler without unwinding (Interruption.h),
    still removes it. The owner that removes the file in the ordinary way (PendingFiles, HeldFrames)
    holds the mark, and lets go of it once the file is gone, renamed or to be kept.

    The names wait in a fixed table of slots, each made out in full before it counts, which a
    handler reads with nothing but atomic loads and one system call a file. A name that finds no
    free slot, or that is longer than a slot, is not marked; the job still removes its file itself
    after a first interruption.
*/
class UnfinishedFile
{
public:
    UnfinishedFile() = default;
    explicit UnfinishedFile (const juce::File& file);
    ~UnfinishedFile() { forget(); }

    UnfinishedFile (UnfinishedFile&& other) noexcept;
    UnfinishedFile& operator= (UnfinishedFile&& other) noexcept;
    UnfinishedFile (const UnfinishedFile&) = delete;
    UnfinishedFile& operator= (const UnfinishedFile&) = delete;

    // From now on a second interruption leaves the file alone.
    void forget() noexcept;

    bool isMarked() const noexcept { return slot >= 0; }

private:
    int slot = -1;
};

// Removes every file still marked. Async-signal-safe: for a signal handler that ends the process.
void removeUnfinishedFiles() noexcept;
} // namespace kelmsfold::render
