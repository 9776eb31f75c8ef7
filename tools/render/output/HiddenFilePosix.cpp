#include "tools/render/output/HiddenFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmsfold::render
{
namespace
{
int descriptorOf (std::intptr_t handle) { return static_cast<int> (handle); }

juce::String systemReason() { return juce::String (std::strerror (errno)); }

// Gives the new file the group and the mode of the file it is to replace, as a plain write over
// that file would leave them. The group is the old one only where the user may give it (a member
// of the group, or root); else the file keeps the group a new file gets. The set-user-ID, set-group-ID
// and sticky bits are not carried over: writing to a file clears the first two.
bool takePermissionsOf (int descriptor, const struct stat& replaced)
{
    if (::fchown (descriptor, static_cast<uid_t> (-1), replaced.st_gid) != 0 && errno != EPERM)
        return false;

    return ::fchmod (descriptor, replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
}
} // namespace

juce::String HiddenFile::randomName()
{
    unsigned char bytes[8] = {};

    for (size_t got = 0; got < sizeof (bytes);)
    {
        const auto read = getrandom (bytes + got, sizeof (bytes) - got, 0);

        if (read > 0)
            got += static_cast<size_t> (read);
        else if (read < 0 && errno != EINTR)
            throw std::runtime_error ("the system's random source failed");
    }

    return juce::String::toHexString (bytes, static_cast<int> (sizeof (bytes)), 0);
}

// What the folder's file system takes; Linux's own limit where it does not say.
size_t HiddenFile::longestNameIn (const juce::File& folder)
{
    const auto longest = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t> (longest) : static_cast<size_t> (NAME_MAX);
}

// O_EXCL makes the file new or fails, also on a link at the name (which it never follows, nor does
// O_NOFOLLOW let anything else). A stand-in for a file that is there starts as its owner's alone,
// so that nobody whom the old file's group and mode leave out opens it before it has them; for a
// new file 0666 lets the umask decide the mode, as for any new file.
HiddenFile::Creation HiddenFile::createNew (const juce::File& file, const juce::File& destination, Handle& handle,
                                            juce::String& reason)
{
    struct stat replaced = {};
    const bool replacing =
        ::stat (destination.getFullPathName().toRawUTF8(), &replaced) == 0 && S_ISREG (replaced.st_mode);
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto descriptor = ::open (path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    replacing ? static_cast<mode_t> (S_IRUSR | S_IWUSR) : static_cast<mode_t> (0666));

    if (descriptor < 0)
    {
        if (errno == EEXIST)
            return Creation::nameTaken;

        reason = systemReason();
        return Creation::failed;
    }

    if (replacing && ! takePermissionsOf (descriptor, replaced))
    {
        reason = systemReason();
        ::close (descriptor);
        ::unlink (path);
        return Creation::failed;
    }

    handle = descriptor;
    return Creation::created;
}

bool HiddenFile::writeAll (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptorOf (handle), bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            error = systemReason();
            return false;
        }

        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }

    return true;
}

bool HiddenFile::readAll (void* data, size_t numBytes)
{
    auto* bytes = static_cast<char*> (data);

    while (numBytes > 0)
    {
        const auto got = ::read (descriptorOf (handle), bytes, numBytes);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
        {
            error = got < 0 ? systemReason() : juce::String ("the file ends early");
            return false;
        }

        bytes += got;
        numBytes -= static_cast<size_t> (got);
    }

    return true;
}

bool HiddenFile::seek (juce::int64 newPosition)
{
    if (::lseek (descriptorOf (handle), static_cast<off_t> (newPosition), SEEK_SET) >= 0)
        return true;

    error = systemReason();
    return false;
}

void HiddenFile::close() { ::close (descriptorOf (handle)); }
} // namespace kelmsfold::render
