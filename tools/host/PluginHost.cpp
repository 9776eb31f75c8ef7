#include "tools/host/PluginHost.h"

#include "tools/host/ClapHost.h"
#include "tools/host/Vst3PresetChunks.h"

namespace kelmsfold::host
{
namespace
{
// JUCE 7's VST3 hosting on Windows opens module files, not bundle folders; a bundle holds its
// Windows module at Contents/x86_64-win/<bundle name>, as Windows hosts look for it.
juce::File moduleOf (const juce::File& bundle)
{
    const auto onWindows = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
    const auto module =
        bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
    return onWindows && bundle.isDirectory() && module.existsAsFile() ? module : bundle;
}

// Reads the plug-in's state as a preset file, or restores one, where the plug-in is a VST3 one.
struct Vst3Preset final : juce::ExtensionsVisitor
{
    explicit Vst3Preset (const juce::MemoryBlock* toRestore = nullptr) :
        presetToRestore (toRestore)
    {
    }

    void visitVST3Client (const VST3Client& client) override
    {
        if (presetToRestore != nullptr)
            restored = client.setPreset (*presetToRestore);
        else
            preset = client.getPreset();
    }

    const juce::MemoryBlock* presetToRestore;
    juce::MemoryBlock preset;
    bool restored = false;
};
} // namespace

juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, moduleOf (bundle).getFullPathName());
    return found;
}

juce::MemoryBlock presetOf (juce::AudioPluginInstance& plugin)
{
    Vst3Preset visitor;
    plugin.getExtensions (visitor);
    return visitor.preset;
}

bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    if (isHostedClap (plugin))
    {
        const auto component = componentStateOf (preset);
        return component.has_value() && restoreClapState (plugin, *component);
    }

    Vst3Preset visitor (&preset);
    plugin.getExtensions (visitor);
    return visitor.restored;
}

LoadedPlugin loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return { nullptr, "no plug-in at " + bundle.getFullPathName() };

    const auto types = scanVst3 (bundle);

    if (types.isEmpty())
        return { nullptr, "not a loadable VST3 bundle: " + bundle.getFullPathName() };

    const juce::PluginDescription* effect = nullptr;

    for (const auto* type : types)
    {
        if (! type->isInstrument)
        {
            effect = type;
            break;
        }
    }

    if (effect == nullptr)
        return { nullptr, "not an audio effect: " + bundle.getFullPathName() };

    juce::VST3PluginFormat format;
    return createInstance (format, *effect, bundle, sampleRate, blockSize);
}

LoadedPlugin createInstance (juce::AudioPluginFormat& format, const juce::PluginDescription& type,
                             const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    loaded.instance = format.createInstanceFromDescription (type, sampleRate, blockSize, loaded.error);

    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "the plug-in could not be created: " + bundle.getFullPathName();

    if (loaded.instance != nullptr)
        loaded.error.clear();

    return loaded;
}

bool isHostedLv2 (const juce::AudioProcessor& plugin)
{
    const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&plugin);
    return instance != nullptr && instance->getPluginDescription().pluginFormatName == "LV2";
}

LoadedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (bundle.getFileExtension().equalsIgnoreCase (".lv2"))
        return loadLv2 (bundle, sampleRate, blockSize);

    if (bundle.getFileExtension().equalsIgnoreCase (".clap"))
        return loadClap (bundle, sampleRate, blockSize);

    return loadVst3 (bundle, sampleRate, blockSize);
}
} // namespace kelmsfold::host
