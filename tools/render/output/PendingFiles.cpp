/*
 * Stages a job's output in hidden files and moves them into place at the end. Each created file
 * gets an entry; commit() settles entries in order, and the destructor deletes the files of those
 * still unsettled.
 */
#include "tools/render/output/PendingFiles.h"

namespace kelmsfold::render
{
// The marks are destroyed after this body, so each file stays marked while it is being deleted.
PendingFiles::~PendingFiles()
{
    for (const auto& entry : entries)
        if (! entry.settled)
            entry.temporary.deleteFile();
}

Result<std::unique_ptr<HiddenFile>> PendingFiles::create (const juce::File& destination)
{
    if (auto folder = folderFor (destination); ! folder.ok())
        return folder.problem();

    auto created = HiddenFile::createBeside (destination);

    if (created.ok())
    {
        const auto& file = created.value()->getFile();
        entries.push_back ({ destination, file, UnfinishedFile (file) });
    }

    return created;
}

Status PendingFiles::write (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write)
{
    // created owns the stream and closes it on return, before a later commit() renames the file.
    // After a failed write the entry stays unsettled, so the destructor deletes the file.
    auto created = create (destination);

    if (! created.ok())
        return created.problem();

    auto& file = *created.value();

    // Some writers (JUCE's PNG writer) do not pass on a failed write; the file remembers it.
    if (! write (file) || file.getError().isNotEmpty())
        return failureProblem ("cannot write " + destination.getFullPathName()
                               + (file.getError().isEmpty() ? juce::String() : ": " + file.getError()));

    return done();
}

Status PendingFiles::commit()
{
    for (auto& entry : entries)
    {
        if (entry.settled)
            continue;

        // Set before the outcome is known, so that the destructor spares a file whose rename
        // failed. If the second of three renames fails, the first destination is already replaced,
        // the second file is kept and the third is deleted with this object.
        entry.settled = true;
        const auto renamed = renameOver (entry.temporary, entry.destination);

        // Renamed, the hidden name is gone; a finished file that could not be renamed is kept.
        entry.mark.forget();

        if (! renamed.ok())
            return failureProblem (renamed.problem().message + "; the finished file is kept as "
                                   + entry.temporary.getFullPathName());
    }

    return done();
}

Status folderFor (const juce::File& destination)
{
    if (! destination.getParentDirectory().isDirectory())
        return failureProblem ("no such folder for " + destination.getFullPathName());

    return done();
}

Status replaceFileWith (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write)
{
    PendingFiles files;

    if (auto written = files.write (destination, write); ! written.ok())
        return written;

    return files.commit();
}
} // namespace kelmsfold::render
