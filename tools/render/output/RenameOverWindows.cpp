#include "tools/render/output/PendingFiles.h"

#include <windows.h>

namespace kelmsfold::render
{
// MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces the destination without removing it first;
// write-through returns only once the move is on the disk. The hidden file (HiddenFile) sheds its
// hidden mark first: the finished file is a plain one.
Status renameOver (const juce::File& temporary, const juce::File& destination)
{
    const auto* name = temporary.getFullPathName().toWideCharPointer();

    if (const auto attributes = GetFileAttributesW (name);
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0)
    {
        const auto shown = attributes & ~static_cast<DWORD> (FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW (name, shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL);
    }

    if (MoveFileExW (name, destination.getFullPathName().toWideCharPointer(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0)
        return done();

    const auto error = GetLastError();
    wchar_t text[256] = {};
    FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256, nullptr);
    return failureProblem ("cannot replace " + destination.getFullPathName() + ": " + juce::String (text).trim());
}
} // namespace kelmsfold::render
