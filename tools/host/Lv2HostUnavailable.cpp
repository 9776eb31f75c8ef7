#include "tools/host/PluginHost.h"

namespace kelmsfold::host
{
// Builds without LV2 hosting (Windows, the sanitizer builds) say so.
LoadedPlugin loadLv2 (const juce::File& bundle, double, int)
{
    return { nullptr, "this build of the host loads no LV2 plug-ins: " + bundle.getFullPathName() };
}

juce::String loadLv2Preset (juce::AudioPluginInstance&, const juce::File& bundle, const juce::String&)
{
    return "this build of the host loads no LV2 plug-ins: " + bundle.getFullPathName();
}
} // namespace kelmsfold::host
