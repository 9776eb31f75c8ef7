#include "tools/render/output/HiddenFile.h"

namespace kelmsfold::render
{
namespace
{
// Names drawn before giving up: with 64 random bits, more than one taken name means that
// something other than chance is taking them.
constexpr int namesToTry = 100;

// The longest start of text that takes at most bytes bytes of UTF-8, whole characters only.
juce::String startWithin (const juce::String& text, size_t bytes)
{
    const auto start = text.getCharPointer();
    auto end = start;
    size_t taken = 0;

    for (auto next = end; ! next.isEmpty(); end = next)
    {
        taken += juce::CharPointer_UTF8::getBytesRequiredFor (next.getAndAdvance());

        if (taken > bytes)
            break;
    }

    return juce::String (start, end);
}
} // namespace

juce::String HiddenFile::hiddenName (const juce::String& name, const juce::String& random, size_t longestName)
{
    const auto ending = ".partial-" + random;
    const auto added = 1 + ending.getNumBytesAsUTF8();
    return "." + startWithin (name, longestName > added ? longestName - added : 0) + ending;
}

Result<std::unique_ptr<HiddenFile>> HiddenFile::createBeside (const juce::File& destination)
{
    return createBeside (destination, randomName);
}

Result<std::unique_ptr<HiddenFile>> HiddenFile::createBeside (const juce::File& destination, const NameSource& names)
{
    const auto longestName = longestNameIn (destination.getParentDirectory());

    for (int attempt = 0; attempt < namesToTry; ++attempt)
    {
        const auto file = destination.getSiblingFile (hiddenName (destination.getFileName(), names(), longestName));
        Handle handle {};
        juce::String reason;

        switch (createNew (file, destination, handle, reason))
        {
            case Creation::created:
                return std::unique_ptr<HiddenFile> (new HiddenFile (file, handle));
            case Creation::nameTaken:
                continue;
            case Creation::failed:
                return failureProblem ("cannot write " + destination.getFullPathName()
                                       + (reason.isEmpty() ? juce::String() : ": " + reason));
        }
    }

    return failureProblem ("cannot write " + destination.getFullPathName()
                           + ": every hidden name tried beside it is taken");
}

HiddenFile::HiddenFile (juce::File createdFile, Handle createdHandle) :
    file (std::move (createdFile)),
    handle (createdHandle)
{
}

HiddenFile::~HiddenFile() { close(); }

bool HiddenFile::write (const void* data, size_t numBytes)
{
    if (! writeAll (data, numBytes))
        return false;

    position += static_cast<juce::int64> (numBytes);
    return true;
}

bool HiddenFile::setPosition (juce::int64 newPosition)
{
    if (! seek (newPosition))
        return false;

    position = newPosition;
    return true;
}

bool HiddenFile::read (void* data, size_t numBytes)
{
    if (! readAll (data, numBytes))
        return false;

    position += static_cast<juce::int64> (numBytes);
    return true;
}
} // namespace kelmsfold::render
