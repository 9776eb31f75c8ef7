#include "tools/render/DefaultBundle.h"

#include <initializer_list>

namespace kelmsfold::render
{
namespace
{
const juce::String vst3BundleName = "KelmsfoldDelays.vst3";
const juce::String clapModuleName = "KelmsfoldDelays.clap";

#if defined(_WIN32)
constexpr auto thisSystem = BundleSystem::windowsFolders;
#else
constexpr auto thisSystem = BundleSystem::linuxFolders;
#endif

// A folder below one that an environment variable names; none when the variable is unset or
// relative (which would be read from wherever the tool happens to be started).
void addBelow (juce::Array<juce::File>& folders, const juce::String& folder, std::initializer_list<const char*> path)
{
    if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
        return;

    auto place = juce::File (folder);

    for (const auto* step : path)
        place = place.getChildFile (step);

    folders.add (place);
}

juce::Array<juce::File> vst3Folders (BundleSystem system, const Environment& environment)
{
    juce::Array<juce::File> folders;

    if (system == BundleSystem::windowsFolders)
    {
        addBelow (folders, environment ("CommonProgramFiles"), { "VST3" });
        addBelow (folders, environment ("LOCALAPPDATA"), { "Programs", "Common", "VST3" });
    }
    else
    {
        addBelow (folders, environment ("HOME"), { ".vst3" });
        folders.add (juce::File ("/usr/lib/vst3"));
        folders.add (juce::File ("/usr/local/lib/vst3"));
    }

    return folders;
}

Environment processEnvironment()
{
    return [] (const juce::String& name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
}
} // namespace

juce::Array<juce::File> clapFolders (BundleSystem system, const Environment& environment)
{
    const auto windows = system == BundleSystem::windowsFolders;
    juce::Array<juce::File> folders;

    // A Windows path has a ':' after its drive letter: there the list is separated by ';' alone.
    for (const auto& folder : juce::StringArray::fromTokens (environment ("CLAP_PATH"), windows ? ";" : ":", ""))
        addBelow (folders, folder, {});

    if (windows)
    {
        addBelow (folders, environment ("CommonProgramFiles"), { "CLAP" });
        addBelow (folders, environment ("LOCALAPPDATA"), { "Programs", "Common", "CLAP" });
    }
    else
    {
        addBelow (folders, environment ("HOME"), { ".clap" });
        folders.add (juce::File ("/usr/lib/clap"));
        // Not among CLAP's own folders, but where hosts such as Qtractor look too, and where a copy
        // for every user made by hand goes (the archive's INSTALL).
        folders.add (juce::File ("/usr/local/lib/clap"));
    }

    return folders;
}

juce::Array<juce::File> defaultBundlePlaces (const juce::File& tool, BundleSystem system,
                                             const Environment& environment, PluginForm form)
{
    const auto clap = form == PluginForm::clap;
    const auto& name = clap ? clapModuleName : vst3BundleName;
    const auto toolFolder = tool.getParentDirectory();
    juce::Array<juce::File> places {
        toolFolder.getChildFile (name),
        toolFolder.getSiblingFile ("lib").getChildFile (clap ? "clap" : "vst3").getChildFile (name)
    };

    for (const auto& folder : clap ? clapFolders (system, environment) : vst3Folders (system, environment))
        places.add (folder.getChildFile (name));

    return places;
}

Result<juce::File> findDefaultBundle (const juce::Array<juce::File>& places)
{
    juce::StringArray looked;

    for (const auto& place : places)
    {
        // A VST3 bundle is a folder, a CLAP module one file.
        if (place.hasFileExtension (".clap") ? place.existsAsFile() : place.isDirectory())
            return place;

        looked.add (place.getParentDirectory().getFullPathName());
    }

    const auto name = places.isEmpty() ? vst3BundleName : places.getFirst().getFileName();
    return failureProblem ("no " + name + " found (looked in " + looked.joinIntoString (", ")
                           + "); name a bundle with --plugin");
}

Result<juce::File> findDefaultBundle (const juce::File& tool, PluginForm form)
{
    return findDefaultBundle (defaultBundlePlaces (tool, thisSystem, processEnvironment(), form));
}

bool isBareFileName (const juce::String& name, BundleSystem system)
{
    return ! name.containsAnyOf (system == BundleSystem::windowsFolders ? "/\\:" : "/");
}

bool isBareFileName (const juce::String& name) { return isBareFileName (name, thisSystem); }

Result<juce::File> findClapByName (const juce::String& fileName, const juce::Array<juce::File>& folders)
{
    juce::StringArray looked;

    for (const auto& folder : folders)
    {
        looked.add (folder.getFullPathName());

        if (const auto direct = folder.getChildFile (fileName); direct.existsAsFile())
            return direct;

        // CLAP hosts search their folders' subfolders too; a link back up is followed once.
        if (folder.isDirectory())
        {
            auto below =
                folder.findChildFiles (juce::File::findFiles, true, "*.clap", juce::File::FollowSymlinks::noCycles);
            below.sort();

            // The name as it is, not as a wildcard.
            for (const auto& module : below)
                if (module.getFileName() == fileName)
                    return module;
        }
    }

    return failureProblem ("no " + fileName + " found in the CLAP folders (looked in " + looked.joinIntoString (", ")
                           + ")");
}

Result<juce::File> findClapByName (const juce::String& fileName)
{
    return findClapByName (fileName, clapFolders (thisSystem, processEnvironment()));
}
} // namespace kelmsfold::render
