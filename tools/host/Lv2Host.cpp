#include "tools/host/PluginHost.h"

#include "tools/host/Lv2SearchPath.h"

#include <lilv/lilv.h>

#include <memory>

#include <sys/stat.h>

namespace kelmsfold::host
{
namespace
{
// The URIs of the plug-ins that a bundle folder's manifest declares, read with lilv as LV2 hosts
// read them.
juce::StringArray pluginsDeclaredBy (const juce::File& bundle)
{
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), &lilv_world_free);
    const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
    const std::unique_ptr<LilvNode, decltype (&lilv_node_free)> bundleUri (
        lilv_new_file_uri (world.get(), nullptr, path.toRawUTF8()), &lilv_node_free);
    lilv_world_load_bundle (world.get(), bundleUri.get());

    juce::StringArray uris;
    const auto* plugins = lilv_world_get_all_plugins (world.get());

    LILV_FOREACH (plugins, i, plugins)
    uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)))));

    return uris;
}

// Whether two paths name the same folder, however they reach it (through a link, say).
bool sameFolder (const juce::File& a, const juce::File& b)
{
    struct stat first = {}, second = {};
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The copy of uri that a host searching folders loads: lilv reads the folders in turn, each
// folder's bundles in the directory's own order, and keeps the first bundle that declares the URI.
// None if no bundle there declares it.
juce::File firstCopyOf (const juce::String& uri, const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
        for (const auto& candidate : folder.findChildFiles (juce::File::findDirectories, false))
            if (candidate.getChildFile ("manifest.ttl").existsAsFile() && pluginsDeclaredBy (candidate).contains (uri))
                return candidate;

    return {};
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

    // A copy that comes before this bundle in the hosts' search (or any copy there, when this
    // bundle lies outside it) is the one every LV2 host plays.
    if (const auto first = firstCopyOf (uri, lv2SearchPath()); first != juce::File() && ! sameFolder (first, bundle))
        return refusal ("LV2 hosts", first);

    // JUCE's LV2 hosting reads its own fixed folders before the bundle's and keeps the first copy
    // too; where LV2_PATH orders them otherwise, it would play a copy that hosts do not.
    juce::LV2PluginFormat format;
    const auto hostFolders = format.getDefaultLocationsToSearch();
    auto ownOrder = foldersOf (hostFolders);
    ownOrder.add (bundle.getParentDirectory());

    if (const auto first = firstCopyOf (uri, ownOrder); first != juce::File() && ! sameFolder (first, bundle))
        return refusal ("this tool's LV2 hosting would", first);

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
