#include "tools/host/PluginHost.h"

#include <lilv/lilv.h>

#include <memory>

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

// Another bundle in the hosts' own folders that declares the URI, which hosts would load in place
// of this one; none if there is no such copy.
juce::File copyLoadedFirst (const juce::File& bundle, const juce::String& uri, const juce::FileSearchPath& folders)
{
    for (int i = 0; i < folders.getNumPaths(); ++i)
        for (const auto& other : folders[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (other.getLinkedTarget() != bundle.getLinkedTarget()
                && other.getChildFile ("manifest.ttl").existsAsFile() && pluginsDeclaredBy (other).contains (uri))
                return other;

    return {};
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
    juce::LV2PluginFormat format;
    const auto hostFolders = format.getDefaultLocationsToSearch();

    if (const auto other = copyLoadedFirst (bundle, uri, hostFolders); other != juce::File())
        return { nullptr,
                 "LV2 hosts load " + uri + " from " + other.getFullPathName() + ", not from " + bundle.getFullPathName()
                     + ": remove that copy, or name it" };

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
