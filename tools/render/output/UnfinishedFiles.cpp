#include "tools/render/output/UnfinishedFiles.h"

#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <utility>

#if defined(_WIN32)
# include <windows.h>
#else
# include <unistd.h>
#endif

namespace kelmsfold::render
{
namespace
{
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// A job has four hidden files at most (the WAV, its tail's held frames, the plot, the preset).
constexpr size_t slotCount = 16;

// Linux's longest path, with its terminating zero; the system opens no longer one.
constexpr size_t longestName = 4096;

// A slot goes from free to writing (its name being copied in) to marked, and back to free when
// its owner forgets it; or from marked to removing when a handler takes it, after which its name
// never changes, since the process is ending.
enum SlotState : int
{
    freeSlot,
    writing,
    marked,
    removing
};

struct Slot
{
    std::atomic<int> state { freeSlot };
    std::array<NativeChar, longestName> name {};
};

static_assert (std::atomic<int>::is_always_lock_free, "taken by a signal handler");

std::array<Slot, slotCount> slots;

// Moves a slot from one state to another; false if it was in any other.
bool move (Slot& slot, SlotState from, SlotState to) noexcept
{
    int expected = from;
    return slot.state.compare_exchange_strong (expected, to);
}

// The file's full name in the system's own characters with its terminating zero, if it fits.
bool copyName (const juce::File& file, std::array<NativeChar, longestName>& into)
{
#if defined(_WIN32)
    const auto* name = file.getFullPathName().toWideCharPointer();
    const auto length = std::wcslen (name);
#else
    const auto* name = file.getFullPathName().toRawUTF8();
    const auto length = std::strlen (name);
#endif

    if (length >= into.size())
        return false;

    std::memcpy (into.data(), name, (length + 1) * sizeof (NativeChar));
    return true;
}

void removeFile (const NativeChar* name) noexcept
{
#if defined(_WIN32)
    DeleteFileW (name);
#else
    ::unlink (name);
#endif
}
} // namespace

UnfinishedFile::UnfinishedFile (const juce::File& file)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (! move (slots[i], freeSlot, writing))
            continue;

        if (! copyName (file, slots[i].name))
        {
            slots[i].state = freeSlot;
            return;
        }

        slots[i].state = marked;
        slot = static_cast<int> (i);
        return;
    }
}

UnfinishedFile::UnfinishedFile (UnfinishedFile&& other) noexcept :
    slot (std::exchange (other.slot, -1))
{
}

UnfinishedFile& UnfinishedFile::operator= (UnfinishedFile&& other) noexcept
{
    if (this != &other)
    {
        forget();
        slot = std::exchange (other.slot, -1);
    }

    return *this;
}

// A slot that a handler is removing stays with it: the process ends before it could be used again.
void UnfinishedFile::forget() noexcept
{
    if (slot < 0)
        return;

    move (slots[static_cast<size_t> (slot)], marked, freeSlot);
    slot = -1;
}

void removeUnfinishedFiles() noexcept
{
    for (auto& each : slots)
        if (move (each, marked, removing))
            removeFile (each.name.data());
}
} // namespace kelmsfold::render
