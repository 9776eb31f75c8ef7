#include "tools/host/Lv2Copies.h"

#include <lilv/lilv.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

namespace kelmsfold::host
{
namespace
{
// A plug-in's version, as lilv compares two copies of it.
struct Version
{
    int minor = 0;
    int micro = 0;

    bool isAbove (const Version& other) const noexcept
    {
        return std::tie (minor, micro) > std::tie (other.minor, other.micro);
    }
};

using NodePointer = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;
using NodesPointer = std::unique_ptr<LilvNodes, decltype (&lilv_nodes_free)>;

// One bundle folder read by lilv on its own, as a host's world reads it while it searches.
class BundleReading
{
public:
    explicit BundleReading (const juce::File& bundle)
    {
        const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
        const NodePointer bundleUri (lilv_new_file_uri (world.get(), nullptr, path.toRawUTF8()), &lilv_node_free);
        lilv_world_load_bundle (world.get(), bundleUri.get());
    }

    juce::StringArray declaredUris() const
    {
        juce::StringArray uris;
        const auto* plugins = lilv_world_get_all_plugins (world.get());

        LILV_FOREACH (plugins, i, plugins)
        uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i)))));

        return uris;
    }

    // The version of the plug-in uri from its manifest and data files; none if the bundle does
    // not declare it.
    std::optional<Version> versionOf (const juce::String& uri) const
    {
        const NodePointer pluginUri (lilv_new_uri (world.get(), uri.toRawUTF8()), &lilv_node_free);
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());

        if (plugin == nullptr)
            return std::nullopt;

        const auto minor = valueOf (*plugin, LILV_NS_LV2 "minorVersion");
        const auto micro = valueOf (*plugin, LILV_NS_LV2 "microVersion");

        if (! minor.has_value() || ! micro.has_value())
            return Version {};

        return Version { *minor, *micro };
    }

private:
    std::optional<int> valueOf (const LilvPlugin& plugin, const char* predicate) const
    {
        const NodePointer property (lilv_new_uri (world.get(), predicate), &lilv_node_free);
        const NodesPointer values (lilv_plugin_get_value (&plugin, property.get()), &lilv_nodes_free);

        if (values == nullptr || lilv_nodes_size (values.get()) == 0)
            return std::nullopt;

        // lilv reads the literal's text with atoi, so "2.5" counts as 2 and "x" as 0.
        return std::atoi (lilv_node_as_string (lilv_nodes_get_first (values.get())));
    }

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), &lilv_world_free };
};
} // namespace

juce::StringArray pluginsDeclaredBy (const juce::File& bundle) { return BundleReading (bundle).declaredUris(); }

juce::File copyLilvLoads (const juce::String& uri, const juce::Array<juce::File>& folders)
{
    juce::File taken;
    Version takenVersion;

    for (const auto& folder : folders)
    {
        for (const auto& candidate : folder.findChildFiles (juce::File::findDirectories, false))
        {
            if (! candidate.getChildFile ("manifest.ttl").existsAsFile())
                continue;

            if (const auto version = BundleReading (candidate).versionOf (uri);
                version.has_value() && (taken == juce::File() || version->isAbove (takenVersion)))
            {
                taken = candidate;
                takenVersion = *version;
            }
        }
    }

    return taken;
}
} // namespace kelmsfold::host
