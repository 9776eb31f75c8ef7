// The plug-in's VST3 entry point: the framework's factory, whose audio processor component takes
// a host's state only once the state's trailer has been checked.
//
// The framework's VST3 wrapper reads the component state the host hands to setState into memory
// and strips a trailer of its own from its end with a length it reads there unchecked
// (formats/vst3/StateTrailerCheck.h): a damaged or crafted project makes it hand the plug-in a
// length past the bytes there are. This factory is the framework's, every class and call of it,
// except that the component it makes answers setState itself: it reads the host's stream (at most
// vst3_state::maxStateBytes of it), checks the trailer, and hands the framework's component the
// very bytes it checked as a stream of its own, or refuses the state with kResultFalse before the
// framework reads a byte. Everything else about the component (processing, buses, the connection
// to the edit controller) is the framework's object itself: its other interfaces come straight
// from it. No exception leaves a call from the host.
//
// The framework's own GetPluginFactory is compiled as juceGetPluginFactory
// (cmake/FormatLayers.cmake).

#include "formats/vst3/StateTrailerCheck.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace
{
using namespace Steinberg;

bool isOneOf (const TUID iid, std::initializer_list<const TUID*> iids)
{
    return std::any_of (iids.begin(), iids.end(),
                        [iid] (const TUID* candidate) { return FUnknownPrivate::iidEqual (iid, *candidate); });
}

// The reference count every object here keeps; each deletes itself when the last one goes.
class RefCount
{
public:
    uint32 add() { return ++count; }
    uint32 remove() { return --count; }

private:
    std::atomic<uint32> count { 1 };
};

// A checked state, read-only, as the framework's component reads a host's stream: with its size.
class CheckedStateStream final : public IBStream, public ISizeableStream
{
public:
    explicit CheckedStateStream (std::vector<char> checkedBytes) :
        bytes (std::move (checkedBytes))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (isOneOf (interfaceId, { &FUnknown_iid, &IBStream_iid }))
            *obj = static_cast<IBStream*> (this);
        else if (isOneOf (interfaceId, { &ISizeableStream_iid }))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return references.add(); }

    uint32 PLUGIN_API release() override
    {
        const auto left = references.remove();

        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = numBytes > 0 ? std::min (static_cast<size_t> (numBytes), bytes.size() - position) : 0;

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (count);

        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;

        return kResultFalse;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto size = static_cast<int64> (bytes.size());
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64> (position) : size;

        if ((mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd) || pos < -base || pos > size - base)
            return kInvalidArgument;

        position = static_cast<size_t> (base + pos);

        if (result != nullptr)
            *result = static_cast<int64> (position);

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;

        *pos = static_cast<int64> (position);
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = static_cast<int64> (bytes.size());
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    virtual ~CheckedStateStream() = default;

    RefCount references;
    std::vector<char> bytes;
    size_t position = 0;
};

// The host's stream from its start, whole, if it holds at most maxStateBytes; else nothing.
bool readWhole (IBStream& stream, std::vector<char>& bytes)
{
    if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;

    // Read piece by piece, whatever size the host claims, so that what is held grows only with
    // what the host really gives, and stops one byte past the limit.
    constexpr int32 pieceBytes = 1 << 16;
    bytes.clear();

    for (;;)
    {
        const auto start = bytes.size();
        bytes.resize (start + pieceBytes);
        int32 got = 0;
        const auto result = stream.read (bytes.data() + start, pieceBytes, &got);
        got = std::clamp (got, int32 { 0 }, pieceBytes);
        bytes.resize (start + static_cast<size_t> (got));

        if (bytes.size() > vst3_state::maxStateBytes)
            return false;

        if (result != kResultOk || got == 0)
            return true;
    }
}

// The framework's component, answering setState itself and every other call as the framework does.
class GuardedComponent final : public Vst::IComponent
{
public:
    // Takes over the reference that comes with the framework's component.
    explicit GuardedComponent (Vst::IComponent* frameworkComponent) :
        component (frameworkComponent)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (isOneOf (interfaceId, { &FUnknown_iid, &IPluginBase_iid, &Vst::IComponent_iid }))
        {
            *obj = static_cast<Vst::IComponent*> (this);
            addRef();
            return kResultOk;
        }

        return component->queryInterface (interfaceId, obj);
    }

    uint32 PLUGIN_API addRef() override { return references.add(); }

    uint32 PLUGIN_API release() override
    {
        const auto left = references.remove();

        if (left == 0)
            delete this;

        return left;
    }

    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }

    tresult PLUGIN_API getControllerClassId (TUID classId) override
    {
        return component->getControllerClassId (classId);
    }

    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }

    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }

    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }

    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return component->getRoutingInfo (inInfo, outInfo);
    }

    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }

    tresult PLUGIN_API setActive (TBool state) override { return component->setActive (state); }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        try
        {
            std::vector<char> bytes;

            if (! readWhole (*state, bytes) || ! vst3_state::trailerFitsIn (bytes.data(), bytes.size()))
                return kResultFalse;

            auto* checked = new CheckedStateStream (std::move (bytes));
            const auto result = component->setState (checked);
            checked->release();
            return result;
        }
        catch (...)
        {
            return kResultFalse;
        }
    }

    tresult PLUGIN_API getState (IBStream* state) override
    {
        try
        {
            return component->getState (state);
        }
        catch (...)
        {
            return kResultFalse;
        }
    }

private:
    virtual ~GuardedComponent() { component->release(); }

    RefCount references;
    Vst::IComponent* component;
};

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

    uint32 PLUGIN_API release() override
    {
        const auto left = references.remove();

        if (left == 0)
            delete this;

        return left;
    }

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

            auto* guarded = new (std::nothrow) GuardedComponent (static_cast<Vst::IComponent*> (made));

            if (guarded == nullptr)
            {
                static_cast<Vst::IComponent*> (made)->release();
                return kOutOfMemory;
            }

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

    RefCount references;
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
