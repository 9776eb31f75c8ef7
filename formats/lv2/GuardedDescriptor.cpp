// The plug-in's LV2 entry point: the framework's descriptor with its state restore behind a check.
//
// The framework's wrapper restores either "<URI>:Program", an atom Int it hands to
// setCurrentProgram whatever its value, or "<URI>:StateString", a text it decodes with
// MemoryBlock::fromBase64Encoding, which allocates what the text's leading number says before
// anything else (formats/lv2/StateStringCheck.h). A preset file or a saved session can hold
// anything there. This descriptor is the framework's, its audio functions included, except that
// its state interface looks at both properties first: a restore goes through only when the one
// the framework would read has the atom type and the size it writes and a value it could have
// written, and the framework then sees the very bytes that were looked at. Anything else is
// refused with an LV2_STATE_ERR_* status before the framework reads a byte, so the plug-in
// keeps its state. No exception leaves a call from the host.
//
// The framework's own lv2_descriptor is compiled as juce_lv2_descriptor (cmake/FormatLayers.cmake).

#include "formats/lv2/StateStringCheck.h"
#include "processor/Programs.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
const LV2_Descriptor& frameworkDescriptor() { return *juce_lv2_descriptor (0); }

// The URIDs a restore needs, mapped with the host's map when the instance is made: the state
// interface's restore gets no map of its own.
struct StateUrids
{
    LV2_URID program = 0, stateString = 0, atomInt = 0, atomString = 0;
};

// The framework's wrapper keeps both keys under its URI; so must this check.
constexpr const char* programUri = JucePlugin_LV2URI ":Program";
constexpr const char* stateStringUri = JucePlugin_LV2URI ":StateString";

// The instances this module made, with their URIDs. Instances are made, restored and destroyed
// on the host's non-audio threads, never on the audio thread.
class Instances
{
public:
    void add (LV2_Handle instance, const StateUrids& urids)
    {
        const std::scoped_lock lock (mutex);
        urids_[instance] = urids;
    }

    void remove (LV2_Handle instance)
    {
        const std::scoped_lock lock (mutex);
        urids_.erase (instance);
    }

    std::optional<StateUrids> find (LV2_Handle instance) const
    {
        const std::scoped_lock lock (mutex);
        const auto it = urids_.find (instance);
        return it != urids_.end() ? std::optional<StateUrids> (it->second) : std::nullopt;
    }

private:
    mutable std::mutex mutex;
    std::map<LV2_Handle, StateUrids> urids_;
};

Instances& instances()
{
    static Instances all;
    return all;
}

const LV2_URID_Map* mapFeatureIn (const LV2_Feature* const* features)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);

    return nullptr;
}

// One property as the host's retrieve function handed it over.
struct Property
{
    uint32_t key = 0;
    const void* value = nullptr;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
};

Property fetch (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t key)
{
    Property property;
    property.key = key;
    property.value = retrieve (handle, key, &property.size, &property.type, &property.flags);
    return property;
}

// Hands the framework the one property that was checked, the same pointer and size, and nothing
// else: what it reads is what was looked at, whatever the host's retrieve would give a second time.
const void* retrieveChecked (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& checked = *static_cast<const Property*> (handle);

    if (key != checked.key)
        return nullptr;

    *size = checked.size;
    *type = checked.type;
    *flags = checked.flags;
    return checked.value;
}

// The property the framework would restore from, if it may: LV2_STATE_SUCCESS and the property,
// or the status that refuses the restore.
LV2_State_Status checkedProperty (const StateUrids& urids, LV2_State_Retrieve_Function retrieve,
                                  LV2_State_Handle handle, Property& checked)
{
    checked = fetch (retrieve, handle, urids.program);

    if (checked.value != nullptr)
    {
        if (checked.type != urids.atomInt || checked.size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        int32_t index = 0;
        std::memcpy (&index, checked.value, sizeof (index));
        return index >= 0 && index < Programs::count ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
    }

    checked = fetch (retrieve, handle, urids.stateString);

    if (checked.value == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (checked.type != urids.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    return lv2_state_text::isWrapperStateText (checked.value, checked.size) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

const LV2_State_Interface& frameworkState()
{
    static const auto& state =
        *static_cast<const LV2_State_Interface*> (frameworkDescriptor().extension_data (LV2_STATE__interface));
    return state;
}

LV2_State_Status save (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                       const LV2_Feature* const* features)
{
    try
    {
        return frameworkState().save (instance, store, handle, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          uint32_t flags, const LV2_Feature* const* features)
{
    try
    {
        const auto urids = instances().find (instance);

        if (! urids.has_value() || retrieve == nullptr)
            return LV2_STATE_ERR_UNKNOWN;

        Property checked;

        if (const auto status = checkedProperty (*urids, retrieve, handle, checked); status != LV2_STATE_SUCCESS)
            return status;

        return frameworkState().restore (instance, retrieveChecked, &checked, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface guardedState { save, restore };

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto* map = mapFeatureIn (features);

    if (map == nullptr)
        return nullptr;

    LV2_Handle instance = nullptr;

    try
    {
        instance = frameworkDescriptor().instantiate (&frameworkDescriptor(), sampleRate, bundlePath, features);

        if (instance != nullptr)
        {
            const auto mapped = [map] (const char* uri) { return map->map (map->handle, uri); };
            instances().add (
                instance,
                { mapped (programUri), mapped (stateStringUri), mapped (LV2_ATOM__Int), mapped (LV2_ATOM__String) });
        }

        return instance;
    }
    catch (...)
    {
        if (instance != nullptr)
            frameworkDescriptor().cleanup (instance);

        return nullptr;
    }
}

void cleanup (LV2_Handle instance)
{
    instances().remove (instance);
    frameworkDescriptor().cleanup (instance);
}

// The guarded state interface; every other extension (the framework's own, that its build step
// asks for to write the bundle's description) as the framework answers it.
const void* extensionData (const char* uri)
{
    if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
        return &guardedState;

    return frameworkDescriptor().extension_data (uri);
}

// The framework's descriptor with the three functions above in place of its own. The audio
// functions (connect_port, activate, run, deactivate) are the framework's own, untouched, and
// the instance handles are the framework's, as its editor expects them through instance-access.
LV2_Descriptor guardedDescriptor()
{
    auto descriptor = frameworkDescriptor();
    descriptor.instantiate = instantiate;
    descriptor.cleanup = cleanup;
    descriptor.extension_data = extensionData;
    return descriptor;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || juce_lv2_descriptor (index) == nullptr)
        return nullptr;

    static const auto descriptor = guardedDescriptor();
    return &descriptor;
}
