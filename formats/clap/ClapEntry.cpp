// The module's one export, clap_entry: KelmsfoldDelays' identity for CLAP hosts and its factory,
// in front of the CLAP layer (ClapPlugin.h), which knows the plug-in only as a framework
// AudioProcessor.

#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ParameterIdHash.h"

#include "engine/ParameterTable.h"
#include "processor/DelaySuiteProcessor.h"

#include "clap/entry.h"
#include "clap/plugin-factory.h"

#include <cstring>
#include <limits>

namespace
{
// Every parameter's CLAP id differs from every other's and from CLAP's "no parameter".
constexpr bool parameterIdsAreDistinct()
{
    for (std::size_t a = 0; a < parameterCount; ++a)
    {
        const auto id = clap_layer::parameterIdOf (parameterTable[a].id);

        if (id == CLAP_INVALID_ID)
            return false;

        for (std::size_t b = a + 1; b < parameterCount; ++b)
            if (id == clap_layer::parameterIdOf (parameterTable[b].id))
                return false;
    }

    return true;
}
static_assert (parameterIdsAreDistinct(), "two parameters share a CLAP id: their automation would be mixed up");

// CLAP 1.1 declares the list as non-const.
const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY, CLAP_PLUGIN_FEATURE_STEREO,
                         nullptr };

// The plug-in's ID is its identity in CLAP hosts and in their saved projects: it never changes.
const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT,
    KELMSFOLD_CLAP_ID,
    KELMSFOLD_CLAP_NAME,
    KELMSFOLD_CLAP_VENDOR,
    "", // url
    "", // manual_url
    "", // support_url
    KELMSFOLD_CLAP_VERSION,
    KELMSFOLD_CLAP_DESCRIPTION,
    features,
};

// The processor says whether it took a state; setStateInformation cannot.
bool restoreState (juce::AudioProcessor& processor, const void* data, int size)
{
    if (auto* delays = dynamic_cast<DelaySuiteProcessor*> (&processor))
        return delays->restoreState (data, size);

    processor.setStateInformation (data, size);
    return true;
}

// The processor hears modulation through a value of its own beside each parameter's, so that
// neither the parameter nor the saved state moves with it.
void setModulation (juce::AudioProcessor& processor, int parameterIndex, double amount) noexcept
{
    // An amount beyond any float still takes the value to the end of its range.
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

    if (auto* delays = dynamic_cast<DelaySuiteProcessor*> (&processor))
        delays->setModulationOffset (parameterIndex, static_cast<float> (juce::jlimit (-largest, largest, amount)));
}

const clap_layer::PluginIdentity identity { &descriptor, createPluginFilter, restoreState, setModulation };

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
    {
        return pluginId != nullptr && std::strcmp (pluginId, descriptor.id) == 0
            ? clap_layer::createPlugin (host, identity)
            : nullptr;
    },
};
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void*
    { return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
