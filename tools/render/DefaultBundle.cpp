#include "tools/render/DefaultBundle.h"

#include <initializer_list>

namespace kelmsfold::render
{
namespace
{
const juce::String bundleName = "KelmsfoldDelays.vst3";

#if defined(_WIN32)
constexpr auto thisSystem = BundleSystem::windowsFolders;
#else
constexpr auto thisSystem = BundleSystem::linuxFolders;
#endif

// The bundle in a folder below one that an environment variable names; none when the variable is
// unset or relative (which would be read from wherever the tool happens to be started).
void addBelow (juce::Array<juce::File>& places, const juce::String& folder, std::initializer_list<const char*> path)
{
    if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
        return;

    auto place = juce::File (folder);

    for (const auto* step : path)
        place = place.getChildFile (step);

    places.add (place.getChildFile (bundleName));
}
} // namespace

juce::Array<juce::File> defaultBundlePlaces (const juce::File& tool, BundleSystem system,
                                             const Environment& environment)
{
    const auto toolFolder = tool.getParentDirectory();
    juce::Array<juce::File> places { toolFolder.getChildFile (bundleName),
                                     toolFolder.getSiblingFile ("lib").getChildFile ("vst3").getChildFile (
                                         bundleName) };

    if (system == BundleSystem::windowsFolders)
    {
        addBelow (places, environment ("CommonProgramFiles"), { "VST3" });
        addBelow (places, environment ("LOCALAPPDATA"), { "Programs", "Common", "VST3" });
    }
    else
    {
        addBelow (places, environment ("HOME"), { ".vst3" });
        places.add (juce::File ("/usr/lib/vst3").getChildFile (bundleName));
        places.add (juce::File ("/usr/local/lib/vst3").getChildFile (bundleName));
    }

    return places;
}

Result<juce::File> findDefaultBundle (const juce::Array<juce::File>& places)
{
    juce::StringArray looked;

    for (const auto& place : places)
    {
        if (place.isDirectory())
            return place;

        looked.add (place.getParentDirectory().getFullPathName());
    }

    return failureProblem ("no " + bundleName + " found (looked in " + looked.joinIntoString (", ")
                           + "); name a bundle with --plugin");
}

Result<juce::File> findDefaultBundle (const juce::File& tool)
{
    return findDefaultBundle (defaultBundlePlaces (tool, thisSystem,
                                                   [] (const juce::String& name)
                                                   { return juce::SystemStats::getEnvironmentVariable (name, {}); }));
}
} // namespace kelmsfold::render
