#pragma once

#include "tools/render/Result.h"
#include "tools/render/output/HiddenFile.h"
#include "tools/render/output/UnfinishedFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kelmsfold::render
{
/** The files a job writes, each first under a new hidden name beside its destination
    (".NAME.partial-" and 16 random hexadecimal digits, see HiddenFile), which take their
    destinations' names together at the end.

    Nothing under a destination's name changes until commit(): a job that fails or is interrupted
    before then leaves every destination as it was, new or old, and the hidden files go with this
    object, or with a second interruption that ends the process (UnfinishedFile). commit() renames
    each hidden file over its destination, which replaces an existing file in one step and never
    removes it first.
*/
class PendingFiles
{
public:
    PendingFiles() = default;
    ~PendingFiles();

    PendingFiles (const PendingFiles&) = delete;
    PendingFiles& operator= (const PendingFiles&) = delete;

    // A new hidden file beside destination, for a writer that fills it as it goes; it must be
    // closed (the stream destroyed) before commit().
    Result<std::unique_ptr<HiddenFile>> create (const juce::File& destination);

    // Writes a whole file through write, into a new hidden file beside destination.
    Status write (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write);

    // Renames every file over its destination, in the order they were reserved. If a rename fails,
    // the finished file stays under its hidden name, which the problem gives.
    Status commit();

private:
    struct Entry
    {
        juce::File destination, temporary;
        UnfinishedFile mark;
        bool settled = false; // renamed, or kept after a failed rename
    };

    std::vector<Entry> entries;
};

// Whether the folder that is to hold destination exists.
Status folderFor (const juce::File& destination);

// Writes any file the same way: the writer gets a new hidden file beside the destination, which is
// renamed over it only if the writer succeeds (PendingFiles, for one file).
Status replaceFileWith (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write);

// Renames temporary over destination, replacing a file there in one step. The problem names the
// system's reason.
Status renameOver (const juce::File& temporary, const juce::File& destination);
} // namespace kelmsfold::render
