#include "tools/render/output/PendingFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelmsfold::render
{
// rename() replaces the destination in one step: a reader sees the old file or the new one.
Status renameOver (const juce::File& temporary, const juce::File& destination)
{
    if (std::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0)
        return done();

    return failureProblem ("cannot replace " + destination.getFullPathName() + ": "
                           + juce::String (std::strerror (errno)));
}
} // namespace kelmsfold::render
