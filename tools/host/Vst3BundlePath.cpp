#include "tools/host/Vst3BundlePath.h"

namespace kelmsfold::host
{
juce::String vst3BundleOf (const juce::String& fileOrIdentifier)
{
    if (! juce::File::isAbsolutePath (fileOrIdentifier))
        return fileOrIdentifier;

    // Only names are compared: the bundle need not be on this machine.
    const juce::File module (fileOrIdentifier);
    const auto architecture = module.getParentDirectory();
    const auto contents = architecture.getParentDirectory();
    const auto bundle = contents.getParentDirectory();

    if (contents.getFileName() == "Contents" && bundle.getFileName().endsWithIgnoreCase (".vst3"))
        return bundle.getFullPathName();

    return fileOrIdentifier;
}
} // namespace kelmsfold::host
