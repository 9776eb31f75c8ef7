#include "tools/render/output/HiddenFile.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kelmsfold::render
{
namespace
{
HANDLE handleOf (std::intptr_t handle) { return reinterpret_cast<HANDLE> (handle); }

// Reads the calling thread's last error, so it has to come straight after the failed call, before
// another Win32 call can replace the code. If the system has no message, text stays all zeros and
// the result is empty.
juce::String systemReason()
{
    wchar_t text[256] = {};
    FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text, 256,
                    nullptr);
    return juce::String (text).trim();
}

// ReadFile and WriteFile move at most this many bytes a call.
DWORD chunkOf (size_t numBytes)
{
    return static_cast<DWORD> (std::min<size_t> (numBytes, std::numeric_limits<DWORD>::max()));
}
} // namespace

juce::String HiddenFile::randomName()
{
    unsigned char bytes[8] = {};

    if (BCryptGenRandom (nullptr, bytes, sizeof (bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error ("the system's random source failed");

    return juce::String::toHexString (bytes, static_cast<int> (sizeof (bytes)), 0);
}

// NTFS and exFAT take names of 255 UTF-16 units, which a name of 255 bytes of UTF-8 never passes.
size_t HiddenFile::longestNameIn (const juce::File&) { return 255; }

// CREATE_NEW makes the file new or fails, also on a link at the name, which
// FILE_FLAG_OPEN_REPARSE_POINT never follows. The file carries the folder's inherited permissions,
// as a file written there anew does; Windows files have no mode to keep from the destination.
HiddenFile::Creation HiddenFile::createNew (const juce::File& file, const juce::File&, Handle& handle,
                                            juce::String& reason)
{
    const auto created = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

    if (created != INVALID_HANDLE_VALUE)
    {
        handle = reinterpret_cast<Handle> (created);
        return Creation::created;
    }

    if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
        return Creation::nameTaken;

    reason = systemReason();
    return Creation::failed;
}

bool HiddenFile::writeAll (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        DWORD written = 0;

        // A successful call that moves nothing counts as a failure, or the loop would never end.
        if (! WriteFile (handleOf (handle), bytes, chunkOf (numBytes), &written, nullptr) || written == 0)
        {
            error = systemReason();
            return false;
        }

        bytes += written;
        numBytes -= written;
    }

    return true;
}

bool HiddenFile::readAll (void* data, size_t numBytes)
{
    auto* bytes = static_cast<char*> (data);

    while (numBytes > 0)
    {
        DWORD got = 0;

        if (! ReadFile (handleOf (handle), bytes, chunkOf (numBytes), &got, nullptr))
        {
            error = systemReason();
            return false;
        }

        // A successful read of zero bytes means the end of the file; whatever came before it is
        // already in data.
        if (got == 0)
        {
            error = "the file ends early";
            return false;
        }

        bytes += got;
        numBytes -= got;
    }

    return true;
}

bool HiddenFile::seek (juce::int64 newPosition)
{
    LARGE_INTEGER distance;
    distance.QuadPart = newPosition;

    if (SetFilePointerEx (handleOf (handle), distance, nullptr, FILE_BEGIN))
        return true;

    error = systemReason();
    return false;
}

void HiddenFile::close() { CloseHandle (handleOf (handle)); }
} // namespace kelmsfold::render
