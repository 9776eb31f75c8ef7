// The framework's audio processor component behind one object of ours.
//
// A host may reach the component from any interface it has: it asks the factory for one, then the
// object for the others, and expects one object with one identity (the FUnknown pointer is the
// same whichever interface it starts from). Were the component's other interfaces the framework's
// own object, a host that holds its IAudioProcessor and asks it for IComponent (or FUnknown) would
// get the framework's component, whose setState reads the trailer unchecked. So this object is
// every interface the framework's component is (JUCE 7.0.5 and 8.0.9 answer the same ones, with
// ARA off and no extensions of the plug-in's own) and forwards each call to the framework's pointer
// for that interface, taken once here.
//
// Nothing here does anything of its own but setState's check and catching what a call on the
// message thread may throw (the framework allocates there: preparing the plug-in, strings for the
// host). Calls a host makes on its audio thread (process, setProcessing) and the plain getters go
// straight through: no allocation, lock or wait of ours comes between.

#include "formats/vst3/GuardedComponent.h"

#include "formats/vst3/ComObject.h"
#include "formats/vst3/StateTrailerCheck.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
using namespace Steinberg;
using vst3_com::isOneOf;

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

    uint32 PLUGIN_API release() override { return references.release (this); }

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
    // Only the last release deletes it.
    friend class vst3_com::RefCount;

    virtual ~CheckedStateStream() = default;

    vst3_com::RefCount references;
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

// A call into the framework on the message thread, where it allocates: what it throws stays here.
template <typename Call>
tresult catching (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return kResultFalse;
    }
}

// The framework's pointer for one interface of its component, with its own reference.
template <typename Interface>
Interface* frameworkInterface (Vst::IComponent& component, const TUID iid)
{
    void* result = nullptr;
    return component.queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

class GuardedComponent final :
    public Vst::IComponent,
    public Vst::IAudioProcessor,
    public Vst::IUnitInfo,
    public Vst::IConnectionPoint,
    public Vst::IProcessContextRequirements
{
public:
    GuardedComponent (Vst::IComponent* frameworkComponent, const TUID frameworkClassId) :
        component (frameworkComponent),
        processor (frameworkInterface<Vst::IAudioProcessor> (*component, Vst::IAudioProcessor_iid)),
        units (frameworkInterface<Vst::IUnitInfo> (*component, Vst::IUnitInfo_iid)),
        connection (frameworkInterface<Vst::IConnectionPoint> (*component, Vst::IConnectionPoint_iid)),
        contextRequirements (
            frameworkInterface<Vst::IProcessContextRequirements> (*component, Vst::IProcessContextRequirements_iid))
    {
        std::memcpy (classId, frameworkClassId, sizeof (TUID));
    }

    GuardedComponent (const GuardedComponent&) = delete;
    GuardedComponent& operator= (const GuardedComponent&) = delete;

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        if (isOneOf (interfaceId, { &FUnknown_iid, &IPluginBase_iid, &Vst::IComponent_iid }))
            return answer (static_cast<Vst::IComponent*> (this), obj);

        // Each of the others only where the framework's component is that interface too.
        if (isOneOf (interfaceId, { &Vst::IAudioProcessor_iid }))
            return answerIf (processor, static_cast<Vst::IAudioProcessor*> (this), obj);

        if (isOneOf (interfaceId, { &Vst::IUnitInfo_iid }))
            return answerIf (units, static_cast<Vst::IUnitInfo*> (this), obj);

        if (isOneOf (interfaceId, { &Vst::IConnectionPoint_iid }))
            return answerIf (connection, static_cast<Vst::IConnectionPoint*> (this), obj);

        if (isOneOf (interfaceId, { &Vst::IProcessContextRequirements_iid }))
            return answerIf (contextRequirements, static_cast<Vst::IProcessContextRequirements*> (this), obj);

        // The framework answers its class ID with its own object, the one whose setState is
        // unchecked: ours cannot stand in for it (the caller would use it as the framework's
        // class), and the framework's own code never asks the component for it.
        if (isOneOf (interfaceId, { &classId }))
            return refuse (obj);

        // What remains is not the component: the framework answers only its processor's holder,
        // an object of its own that its edit controller asks the connection point for.
        return component->queryInterface (interfaceId, obj);
    }

    uint32 PLUGIN_API addRef() override { return references.add(); }

    uint32 PLUGIN_API release() override { return references.release (this); }

    // IPluginBase, IComponent
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        return catching ([&] { return component->initialize (context); });
    }

    tresult PLUGIN_API terminate() override
    {
        return catching ([&] { return component->terminate(); });
    }

    tresult PLUGIN_API getControllerClassId (TUID id) override
    {
        return catching ([&] { return component->getControllerClassId (id); });
    }

    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override
    {
        return catching ([&] { return component->setIoMode (mode); });
    }

    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }

    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return catching ([&] { return component->getBusInfo (type, dir, index, bus); });
    }

    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return catching ([&] { return component->getRoutingInfo (inInfo, outInfo); });
    }

    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return catching ([&] { return component->activateBus (type, dir, index, state); });
    }

    tresult PLUGIN_API setActive (TBool state) override
    {
        return catching ([&] { return component->setActive (state); });
    }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        return catching (
            [&]() -> tresult
            {
                std::vector<char> bytes;

                if (! readWhole (*state, bytes) || ! vst3_state::trailerFitsIn (bytes.data(), bytes.size()))
                    return kResultFalse;

                auto* checked = new CheckedStateStream (std::move (bytes));
                const auto result = component->setState (checked);
                checked->release();
                return result;
            });
    }

    tresult PLUGIN_API getState (IBStream* state) override
    {
        return catching ([&] { return component->getState (state); });
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return catching ([&] { return processor->setBusArrangements (inputs, numIns, outputs, numOuts); });
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return catching ([&] { return processor->getBusArrangement (dir, index, arr); });
    }

    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override
    {
        return processor->canProcessSampleSize (symbolicSampleSize);
    }

    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }

    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        return catching ([&] { return processor->setupProcessing (setup); });
    }

    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    tresult PLUGIN_API process (Vst::ProcessData& data) override { return processor->process (data); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }

    tresult PLUGIN_API getUnitInfo (int32 unitIndex, Vst::UnitInfo& info) override
    {
        return catching ([&] { return units->getUnitInfo (unitIndex, info); });
    }

    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }

    tresult PLUGIN_API getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info) override
    {
        return catching ([&] { return units->getProgramListInfo (listIndex, info); });
    }

    tresult PLUGIN_API getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        return catching ([&] { return units->getProgramName (listId, programIndex, name); });
    }

    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId,
                                       Vst::String128 attributeValue) override
    {
        return catching ([&] { return units->getProgramInfo (listId, programIndex, attributeId, attributeValue); });
    }

    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex) override
    {
        return catching ([&] { return units->hasProgramPitchNames (listId, programIndex); });
    }

    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID listId, int32 programIndex, int16 midiPitch,
                                            Vst::String128 name) override
    {
        return catching ([&] { return units->getProgramPitchName (listId, programIndex, midiPitch, name); });
    }

    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }

    tresult PLUGIN_API selectUnit (Vst::UnitID unitId) override
    {
        return catching ([&] { return units->selectUnit (unitId); });
    }

    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel,
                                     Vst::UnitID& unitId) override
    {
        return catching ([&] { return units->getUnitByBus (type, dir, busIndex, channel, unitId); });
    }

    tresult PLUGIN_API setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        return catching ([&] { return units->setUnitProgramData (listOrUnitId, programIndex, data); });
    }

    // IConnectionPoint: the edit controller's messages, and its link to the processor.
    tresult PLUGIN_API connect (IConnectionPoint* other) override
    {
        return catching ([&] { return connection->connect (other); });
    }

    tresult PLUGIN_API disconnect (IConnectionPoint* other) override
    {
        return catching ([&] { return connection->disconnect (other); });
    }

    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        return catching ([&] { return connection->notify (message); });
    }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override
    {
        return contextRequirements->getProcessContextRequirements();
    }

private:
    // Only the last release deletes it.
    friend class vst3_com::RefCount;

    virtual ~GuardedComponent()
    {
        for (FUnknown* held : std::initializer_list<FUnknown*> { contextRequirements, connection, units, processor })
            if (held != nullptr)
                held->release();

        component->release();
    }

    tresult answer (FUnknown* ours, void** obj)
    {
        *obj = ours;
        addRef();
        return kResultOk;
    }

    template <typename Interface>
    tresult answerIf (const Interface* framework, FUnknown* ours, void** obj)
    {
        return framework != nullptr ? answer (ours, obj) : refuse (obj);
    }

    static tresult refuse (void** obj)
    {
        *obj = nullptr;
        return kNoInterface;
    }

    vst3_com::RefCount references;
    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    Vst::IUnitInfo* units;
    Vst::IConnectionPoint* connection;
    Vst::IProcessContextRequirements* contextRequirements;
    TUID classId {};
};
} // namespace

namespace vst3_state
{
Vst::IComponent* makeGuardedComponent (Vst::IComponent* framework, const TUID classId) noexcept
{
    GuardedComponent* guarded = nullptr;

    try
    {
        guarded = new GuardedComponent (framework, classId);
    }
    catch (...)
    {
        framework->release();
        return nullptr;
    }

    return guarded;
}
} // namespace vst3_state
