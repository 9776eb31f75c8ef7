#include "tools/host/PluginHost.h"

#include "tools/host/Lv2Copies.h"
#include "tools/host/Lv2SearchPath.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The URIDs that lilv's state calls map the preset's URIs to, and back: each URI's place in a list.
class UridMap
{
public:
    LV2_URID_Map map { this, &UridMap::mapUri };
    LV2_URID_Unmap unmap { this, &UridMap::unmapUrid };

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*> (handle)->uris;

        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& uris = static_cast<UridMap*> (handle)->uris;
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    std::vector<std::string> uris;
};

using World = std::unique_ptr<LilvWorld, decltype (&lilv_world_free)>;
using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;

Node uriNode (LilvWorld* world, const char* uri) { return { lilv_new_uri (world, uri), &lilv_node_free }; }

juce::String textOf (const LilvNode* node)
{
    return node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
}

// What an LV2 host reads to find a plug-in's presets: every bundle in its folders (where the
// presets it saves for the user are, each a bundle of its own) and the plug-in's own bundle.
World worldOf (const juce::File& bundle)
{
    World world (lilv_world_new(), &lilv_world_free);
    auto folders = lv2SearchPath();
    folders.add (bundle.getParentDirectory());

    for (const auto& folder : folders)
    {
        for (const auto& candidate : folder.findChildFiles (juce::File::findDirectories, false))
        {
            if (! candidate.getChildFile ("manifest.ttl").existsAsFile())
                continue;

            const auto path = juce::File::addTrailingSeparator (candidate.getFullPathName());
            const Node candidateUri (lilv_new_file_uri (world.get(), nullptr, path.toRawUTF8()), &lilv_node_free);
            lilv_world_load_bundle (world.get(), candidateUri.get());
        }
    }

    return world;
}

struct Lv2Preset
{
    Node uri;
    juce::String label;
};

// The presets that apply to the plug-in, with their labels.
std::vector<Lv2Preset> presetsOf (LilvWorld* world, const juce::String& pluginUri)
{
    std::vector<Lv2Preset> presets;
    const auto pluginNode = uriNode (world, pluginUri.toRawUTF8());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginNode.get());

    if (plugin == nullptr)
        return presets;

    const auto presetClass = uriNode (world, LV2_PRESETS__Preset);
    const auto label = uriNode (world, LILV_NS_RDFS "label");
    const std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)> related (
        lilv_plugin_get_related (plugin, presetClass.get()), &lilv_nodes_free);

    LILV_FOREACH (nodes, i, related.get())
    {
        const auto* preset = lilv_nodes_get (related.get(), i);
        lilv_world_load_resource (world, preset);
        const Node name (lilv_world_get (world, preset, label.get(), nullptr), &lilv_node_free);
        presets.push_back ({ Node (lilv_node_duplicate (preset), &lilv_node_free), textOf (name.get()) });
    }

    return presets;
}

// The preset a user names by its URI, or by its label where no other preset has that label.
const Lv2Preset* findPreset (const std::vector<Lv2Preset>& presets, const juce::String& uriOrLabel, juce::String& error)
{
    juce::StringArray labels, sameLabel;
    const Lv2Preset* found = nullptr;

    for (const auto& preset : presets)
    {
        if (textOf (preset.uri.get()) == uriOrLabel)
            return &preset;

        labels.add (preset.label);

        if (preset.label == uriOrLabel)
        {
            found = &preset;
            sameLabel.add (textOf (preset.uri.get()));
        }
    }

    labels.sort (true);

    if (sameLabel.size() > 1)
        error = "several LV2 presets are labelled '" + uriOrLabel + "': give one's URI ("
            + sameLabel.joinIntoString (", ") + ")";
    else if (found == nullptr)
        error = "no LV2 preset of the plug-in has the URI or label '" + uriOrLabel + "'"
            + (labels.isEmpty() ? juce::String (" (it has none)")
                                : " (its presets: " + labels.joinIntoString (", ") + ")");

    return sameLabel.size() == 1 ? found : nullptr;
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
juce::String loadLv2Preset (juce::AudioPluginInstance& plugin, const juce::File& bundle, const juce::String& uriOrLabel)
{
    if (! isHostedLv2 (plugin))
        return "LV2 presets are for LV2 plug-ins";

    const auto world = worldOf (bundle);
    const auto presets = presetsOf (world.get(), plugin.getPluginDescription().fileOrIdentifier);
    juce::String error;
    const auto* preset = findPreset (presets, uriOrLabel, error);

    if (preset == nullptr)
        return error;

    // The preset's state as JUCE's LV2 hosting saves and restores states: lilv's text of it.
    UridMap urids;
    const std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (
        lilv_state_new_from_world (world.get(), &urids.map, preset->uri.get()), &lilv_state_free);

    if (state == nullptr)
        return "the LV2 preset " + textOf (preset->uri.get()) + " holds no state";

    const std::unique_ptr<char, decltype (&lilv_free)> text (
        lilv_state_to_string (world.get(), &urids.map, &urids.unmap, state.get(), lilv_node_as_uri (preset->uri.get()),
                              nullptr),
        &lilv_free);

    if (text == nullptr)
        return "the LV2 preset " + textOf (preset->uri.get()) + " could not be read";

    plugin.setStateInformation (text.get(), static_cast<int> (std::strlen (text.get())));
    return {};
}
} // namespace kelmsfold::host
