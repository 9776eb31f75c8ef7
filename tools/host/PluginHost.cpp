#include "tools/host/PluginHost.h"

namespace kelmsfold::host
{
juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    const auto types = scanVst3 (bundle);

    if (types.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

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
    {
        error = "not an audio effect: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (*effect, sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be created: " + bundle.getFullPathName();

    return instance;
}
} // namespace kelmsfold::host
