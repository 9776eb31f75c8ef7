// The plug-in's VST3 entry point: the framework's factory, whose audio processor component takes
// a host's state only once the state's trailer has been checked.
//
// The framework's VST3 wrapper reads the component state the host hands to setState into memory
// and strips a trailer of its own from its end with a length it reads there unchecked
// (formats/vst3/StateTrailerCheck.h): a damaged or crafted project makes it hand the plug-in a
// length past the bytes there are. This factory is the framework's, every class and call of it,
// except that the audio processor component it makes is the framework's behind one object of ours
// (formats/vst3/GuardedComponent.h), whose setState checks the state first, whichever of the
// component's interfaces the host reaches it through. No exception leaves a call from the host.
//
// The framework's own GetPluginFactory is compiled as juceGetPluginFactory
// (cmake/FormatLayers.cmake).

#include "formats/vst3/ComObject.h"
#include "formats/vst3/GuardedComponent.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstring>
#include <new>

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace
{
using namespace Steinberg;
using vst3_com::isOneOf;

// The framework's factory, making the audio processor component guarded.
class GuardedFactory final : public IPluginFactory3
{
public:
    // Takes over the reference that comes with the framework's factory.
    explicit GuardedFactory (IPluginFactory* frameworkFactory) :
        factory (frameworkFactory)
    {
        void* asVersion3 = nullptr;

        if (factory->queryInterface (IPluginFactory3_iid, &asVersion3) == kResultOk)
            factory3 = static_cast<IPluginFactory3*> (asVersion3);
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (isOneOf (interfaceId, { &FUnknown_iid, &IPluginFactory_iid })
            || (factory3 != nullptr && isOneOf (interfaceId, { &IPluginFactory2_iid, &IPluginFactory3_iid })))
        {
            *obj = static_cast<IPluginFactory3*> (this);
            addRef();
            return kResultOk;
        }

        return factory->queryInterface (interfaceId, obj);
    }

    uint32 PLUGIN_API addRef() override { return references.add(); }

    uint32 PLUGIN_API release() override { return references.release (this); }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return factory->getClassInfo (index, info);
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        // The framework makes its edit controller with operator new too: that call is guarded
        // as the component's is.
        try
        {
            if (! isAudioModuleClass (cid))
                return factory->createInstance (cid, interfaceId, obj);

            if (interfaceId == nullptr)
                return kInvalidArgument;

            void* made = nullptr;

            if (const auto result = factory->createInstance (cid, Vst::IComponent_iid, &made); result != kResultOk)
                return result;

            auto* guarded = vst3_state::makeGuardedComponent (static_cast<Vst::IComponent*> (made), cid);

            if (guarded == nullptr)
                return kOutOfMemory;

            TUID wanted;
            std::memcpy (wanted, interfaceId, sizeof (TUID));
            const auto result = guarded->queryInterface (wanted, obj);
            guarded->release();
            return result;
        }
        catch (...)
        {
            return kResultFalse;
        }
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfo2 (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return factory3 != nullptr ? factory3->getClassInfoUnicode (index, info) : kNotImplemented;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return factory3 != nullptr ? factory3->setHostContext (context) : kNotImplemented;
    }

private:
    // Only the last release deletes it.
    friend class vst3_com::RefCount;

    virtual ~GuardedFactory()
    {
        if (factory3 != nullptr)
            factory3->release();

        factory->release();
    }

    // Whether cid names the factory's audio processor component ("Audio Module Class").
    bool isAudioModuleClass (FIDString cid)
    {
        if (cid == nullptr)
            return false;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0)
                return std::strncmp (info.category, kVstAudioEffectClass, PClassInfo::kCategorySize) == 0;
        }

        return false;
    }

    vst3_com::RefCount references;
    IPluginFactory* factory;
    IPluginFactory3* factory3 = nullptr;
};
} // namespace

// The framework's entry point allocates its factory and registers the classes with operator
// new: out of memory, that throws, and a host has no way to catch it.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    IPluginFactory* framework = nullptr;

    try
    {
        framework = juceGetPluginFactory();
    }
    catch (...)
    {
        return nullptr;
    }

    if (framework == nullptr)
        return nullptr;

    auto* guarded = new (std::nothrow) GuardedFactory (framework);

    if (guarded == nullptr)
        framework->release();

    return guarded;
}
