#pragma once

#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace kelmsfold::render
{
// The system whose VST3 folders the tool searches.
enum class BundleSystem
{
    linuxFolders,
    windowsFolders
};

// The form of KelmsfoldDelays the tool looks for (--format).
enum class PluginForm
{
    vst3,
    clap
};

// An environment variable's value ("" when it is not set).
using Environment = std::function<juce::String (const juce::String& name)>;

/** Where the tool looks for KelmsfoldDelays.vst3 when no --plugin names a bundle, in order:
      - beside the tool, as the archives hold them;
      - <tool's folder>/../lib/vst3, for a tool in <prefix>/bin/ (a Linux package or install);
      - the system's VST3 folders: on Linux ~/.vst3 (HOME), /usr/lib/vst3, /usr/local/lib/vst3; on
        Windows %CommonProgramFiles%\VST3 (every user's), then %LOCALAPPDATA%\Programs\Common\VST3.
    Only places the user or an installer chose: no folder of the build that made the tool, which on
    another machine could be anybody's. A variable that is unset or not an absolute path adds no
    place. A build places a link to its bundle beside the tool it builds (cmake/Tools.cmake).
    For PluginForm::clap, KelmsfoldDelays.clap beside the tool, in <tool's folder>/../lib/clap,
    then in the CLAP folders (clapFolders).
*/
juce::Array<juce::File> defaultBundlePlaces (const juce::File& tool, BundleSystem system,
                                             const Environment& environment, PluginForm form = PluginForm::vst3);

// The folders CLAP hosts search: each absolute folder of CLAP_PATH (separated as the system's PATH
// is, by ':' on Linux and ';' on Windows), in its order, then on Linux ~/.clap (HOME),
// /usr/lib/clap and /usr/local/lib/clap, on Windows %CommonProgramFiles%\CLAP (every user's), then
// %LOCALAPPDATA%\Programs\Common\CLAP.
juce::Array<juce::File> clapFolders (BundleSystem system, const Environment& environment);

// The first of places that holds the bundle (a VST3 folder, a CLAP file), or the problem that
// lists where the tool looked.
Result<juce::File> findDefaultBundle (const juce::Array<juce::File>& places);

// The same for this tool, on this system, with this process's environment.
Result<juce::File> findDefaultBundle (const juce::File& tool, PluginForm form = PluginForm::vst3);

// Whether a name given for a plug-in is a file name alone, with no folder: no '/', and on
// Windows, which takes both, no '\' and no drive's ':' either.
bool isBareFileName (const juce::String& name, BundleSystem system);

// The same on this system.
bool isBareFileName (const juce::String& name);

// The first CLAP module of that file name (no folder) in the CLAP folders or below them, as CLAP
// hosts search them; or the problem that lists the folders.
Result<juce::File> findClapByName (const juce::String& fileName, const juce::Array<juce::File>& folders);

// The same with this process's environment.
Result<juce::File> findClapByName (const juce::String& fileName);
} // namespace kelmsfold::render
