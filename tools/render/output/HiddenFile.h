#pragma once

#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace kelmsfold::render
{
/** A new file under a hidden name beside a destination (".NAME.partial-" and 16 hexadecimal digits
    from the system's random source), for what a job writes before it takes the destination's name.
    A NAME too long for that within the folder's longest name is cut short from its end: the
    random digits keep each hidden name a name of its own.

    The file is made new: creation never opens a file or a link that is already at the name (the
    name is drawn again instead), so nothing there, and nothing a planted link points to, is
    written. It gets the permissions a plain write would leave at the destination, so that the
    finished file has them: on Linux the mode of the file it replaces, and its group where the
    user may give it, or for a new file the mode any new file gets (0666 less the umask); on
    Windows it carries the folder's permissions and is marked hidden, until renameOver gives it
    its destination's name.

    The file stays open while this stream lives; the stream writes straight to it, so that every
    failed write says so at once, and reads back what it wrote. It leaves the file where it is.
*/
class HiddenFile final : public juce::OutputStream
{
public:
    // The random part of each name tried; the system's random source unless a test gives another.
    using NameSource = std::function<juce::String()>;

    static Result<std::unique_ptr<HiddenFile>> createBeside (const juce::File& destination);
    static Result<std::unique_ptr<HiddenFile>> createBeside (const juce::File& destination, const NameSource& names);

    // 16 hexadecimal digits from the system's random source.
    static juce::String randomName();

    // The hidden name beside a file named name, with random as its random part, for a folder whose
    // names take at most longestName bytes of UTF-8.
    static juce::String hiddenName (const juce::String& name, const juce::String& random, size_t longestName);

    ~HiddenFile() override;

    HiddenFile (const HiddenFile&) = delete;
    HiddenFile& operator= (const HiddenFile&) = delete;

    const juce::File& getFile() const noexcept { return file; }

    // The system's reason for the last failure, if it gave one.
    const juce::String& getError() const noexcept { return error; }

    bool write (const void* data, size_t numBytes) override;
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }

    // Reads numBytes from the current position; false if fewer are there.
    bool read (void* data, size_t numBytes);

private:
    using Handle = std::intptr_t; // a descriptor on Linux, a HANDLE on Windows

    enum class Creation
    {
        created,
        nameTaken,
        failed
    };

    HiddenFile (juce::File, Handle);

    // The system's part: each platform's own file (HiddenFilePosix.cpp, HiddenFileWindows.cpp).
    // file becomes the destination's stand-in, with the permissions it is to have.
    static Creation createNew (const juce::File& file, const juce::File& destination, Handle& handle,
                               juce::String& reason);
    static size_t longestNameIn (const juce::File& folder);
    bool writeAll (const void* data, size_t numBytes);
    bool readAll (void* data, size_t numBytes);
    bool seek (juce::int64 newPosition);
    void close();

    juce::File file;
    Handle handle;
    juce::int64 position = 0;
    juce::String error;
};
} // namespace kelmsfold::render
