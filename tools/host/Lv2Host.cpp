#include "tools/host/PluginHost.h"

#include "tools/host/Lv2Copies.h"
#include "tools/host/Lv2SearchPath.h"

#include <sys/stat.h>

namespace kelmsfold::host
{
namespace
{
// Whether two paths name the same folder, however they reach it (through a link, say).
bool sameFolder (const juce::File& a, const juce::File& b)
{
    struct stat first = {}, second = {};
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

juce::Array<juce::File> foldersOf (const juce::FileSearchPath& path)
{
    juce::Array<juce::File> folders;

    for (int i = 0; i < path.getNumPaths(); ++i)
        folders.add (path[i]);

    return folders;
}
} // namespace

LoadedPlugin loadLv2 (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
        return { nullptr, "not an LV2 bundle (no manifest.ttl): " + bundle.getFullPathName() };

    const auto uris = pluginsDeclaredBy (bundle);

    if (uris.isEmpty())
        return { nullptr, "the LV2 bundle declares no plug-in: " + bundle.getFullPathName() };

    const auto& uri = uris[0];
    const auto refusal = [&uri, &bundle] (const juce::String& loader, const juce::File& copy)
    {
        return LoadedPlugin { nullptr,
                              loader + " load " + uri + " from " + copy.getFullPathName() + ", not from "
                                  + bundle.getFullPathName() + ": remove that copy, or name it" };
    };

    // Another copy that lilv takes from the hosts' search (a newer one anywhere there, an equal one
    // before this bundle, or any copy there when this bundle lies outside it) is the one every LV2
    // host plays.
    if (const auto taken = copyLilvLoads (uri, lv2SearchPath()); taken != juce::File() && ! sameFolder (taken, bundle))
        return refusal ("LV2 hosts", taken);

    // JUCE's LV2 hosting reads its own fixed folders before the bundle's, with lilv's rule too;
    // where LV2_PATH leaves them out or orders them otherwise, it could play a copy that hosts do
    // not.
    juce::LV2PluginFormat format;
    const auto hostFolders = format.getDefaultLocationsToSearch();
    auto ownOrder = foldersOf (hostFolders);
    ownOrder.add (bundle.getParentDirectory());

    if (const auto taken = copyLilvLoads (uri, ownOrder); taken != juce::File() && ! sameFolder (taken, bundle))
        return refusal ("this tool's LV2 hosting would", taken);

    // A folder the format has not loaded yet (the hosts' own are loaded when it is made).
    if (! hostFolders.isFileInPath (bundle, false))
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false,
                                      false);

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uri);

    if (types.isEmpty())
        return { nullptr, "not a loadable LV2 bundle: " + bundle.getFullPathName() };

    return createInstance (format, *types[0], bundle, sampleRate, blockSize);
}
} // namespace kelmsfold::host
