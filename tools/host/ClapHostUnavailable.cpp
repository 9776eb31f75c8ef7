// Where the plug-in is not built as CLAP (on systems other than Linux and Windows), the tool hosts
// no CLAP plug-ins.

#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"

namespace kelmsfold::host
{
bool takesChangesWithinBlocks (const juce::AudioProcessorParameter&) { return false; }

void setValueAtFrame (juce::AudioProcessorParameter& parameter, float normalised, int)
{
    parameter.setValue (normalised);
}

bool isModulatable (const juce::AudioProcessorParameter&) { return false; }

void setModulationAtFrame (juce::AudioProcessorParameter&, double, int, int) {}

std::optional<double> clapValueOf (const juce::AudioProcessorParameter&) { return std::nullopt; }

bool isHostedClap (const juce::AudioProcessor&) { return false; }

bool restoreClapState (juce::AudioProcessor&, const juce::MemoryBlock&) { return false; }

void offerClapTimers (bool) {}

LoadedPlugin loadClap (const juce::File& module, double, int)
{
    return { nullptr, "this build hosts no CLAP plug-ins: " + module.getFullPathName() };
}
} // namespace kelmsfold::host
