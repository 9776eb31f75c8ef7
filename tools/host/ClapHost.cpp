// The tool's CLAP hosting: a .clap module's first audio effect as a framework AudioPluginInstance,
// so that the render job drives it as it drives a VST3 or LV2 plug-in. Parameters are on a 0..1
// scale linear in the plug-in's own units; a change becomes a value event at its frame, and the
// plug-in's own changes (its editor's) reach the parameters' listeners as gestures and values.
// The editor is the plug-in's window embedded in an X11 window of the host's (clap.gui).

#include "tools/host/ClapHost.h"
#include "tools/host/ClapEventList.h"
#include "tools/host/ClapLibrary.h"
#include "tools/host/PluginHost.h"

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "formats/clap/TailExtension.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelmsfold::host
{
namespace
{
// Read when a plug-in asks for the timer extension. It starts false because a juce::Timer fires
// from a message loop, and without one a plug-in would wait for ticks that do not come.
std::atomic<bool> timersOffered { false };

// A loaded module, initialised once and unloaded after its last plug-in.
class ClapModule
{
public:
    // Gives null with `error` set on failure. An object is made once init has succeeded, so the
    // destructor's deinit has an init to match; a module that refuses is closed without deinit.
    static std::shared_ptr<ClapModule> open (const juce::File& file, juce::String& error)
    {
        auto* handle = openClapLibrary (file, error);

        if (handle == nullptr)
            return {};

        const auto* entry = static_cast<const clap_plugin_entry_t*> (clapLibrarySymbol (handle, "clap_entry"));

        // The order matters: the version is checked before init is called, since an incompatible
        // entry may not have the layout these headers describe.
        if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version)
            || ! entry->init (file.getFullPathName().toRawUTF8()))
        {
            closeClapLibrary (handle);
            error = "not a CLAP module: " + file.getFullPathName();
            return {};
        }

        // The constructor is private, so std::make_shared could not reach it.
        return std::shared_ptr<ClapModule> (new ClapModule (handle, entry, file));
    }

    ~ClapModule()
    {
        // deinit is code inside the library, so it runs before the library is closed.
        entry->deinit();
        closeClapLibrary (handle);
    }

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    const clap_plugin_factory_t* factory() const
    {
        // Null when the module has no plug-in factory; loadClap checks for that before it makes an
        // instance.
        return static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    const juce::File file;

private:
    ClapModule (ClapLibraryHandle h, const clap_plugin_entry_t* e, const juce::File& f) :
        file (f),
        handle (h),
        entry (e)
    {
    }

    ClapLibraryHandle handle;
    const clap_plugin_entry_t* entry;
};

class ClapInstance;

// One plug-in parameter on the framework's 0..1 scale. `value` is the host's copy: setValueAt
// writes it and queues an event for the plug-in, while heard() writes it from what the plug-in
// says and queues nothing, so a report is not sent back as a change.
class ClapParameter final : public juce::HostedAudioProcessorParameter
{
public:
    ClapParameter (ClapInstance& owner, const clap_param_info_t& info);

    // The host's copy, without a call into the plug-in; reportedValue() asks the plug-in itself,
    // and can differ while a change waits for its block.
    float getValue() const override { return value.load(); }
    void setValue (float normalised) override;
    void setValueAt (float normalised, int frame);
    void modulateAt (double amount, int frame, int noteId);
    std::optional<double> reportedValue() const;
    float getDefaultValue() const override { return normalisedOf (info.default_value); }
    juce::String getName (int maximumLength) const override
    {
        return juce::String::fromUTF8 (info.name).substring (0, maximumLength);
    }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override
    {
        // Both ends count: a stepped range of 0 to 3 has 3 - 0 + 1 = 4 steps, and 0 to 1 has the
        // two that make isBoolean() true.
        return stepped() ? static_cast<int> (info.max_value - info.min_value) + 1
                         : juce::AudioProcessor::getDefaultNumParameterSteps();
    }
    bool isDiscrete() const override { return stepped(); }
    bool isBoolean() const override { return stepped() && getNumSteps() == 2; }
    bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
    juce::String getParameterID() const override { return juce::String (info.id); }

    // From 0..1 to the plug-in's units: in a range of -60 to 0, 0.25 gives -60 + 0.25 * 60 = -45.
    // A stepped range is rounded to a whole number, so 0.5 of 0 to 3 is 1.5 and becomes 2.
    double plainOf (float normalised) const
    {
        const auto plain = info.min_value + static_cast<double> (normalised) * (info.max_value - info.min_value);
        return stepped() ? std::round (plain) : plain;
    }

    float normalisedOf (double plain) const
    {
        const auto span = info.max_value - info.min_value;
        // The way back: -45 in -60 to 0 gives 15 / 60 = 0.25. Values outside the range are held to
        // its ends, and a range without width gives 0 instead of dividing by zero.
        return span > 0.0 ? juce::jlimit (0.0f, 1.0f, static_cast<float> ((plain - info.min_value) / span)) : 0.0f;
    }

    void heard (double plain) { value = normalisedOf (plain); }

    // A copy, so it does not depend on the plug-in or its module staying loaded. The framework's
    // base class owns the parameters and destroys them after ClapInstance's own members are gone.
    const clap_param_info_t info;

private:
    bool stepped() const { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }

    ClapInstance& owner;
    // Atomic because the processing thread can write it, through heard(), while another thread
    // reads it.
    std::atomic<float> value { 0.0f };
};

// One plug-in and the host it talks to. open() must have succeeded before other calls;
// prepareToPlay then activates the plug-in, processBlock feeds it, and releaseResources stops it.
// `active` decides how parameter changes travel: with the next block while it is true, through
// flush while it is false. The plug-in holds pointers to `host` and to this object, so an instance
// stays at one address for its life.
class ClapInstance final : public juce::AudioPluginInstance, private juce::AsyncUpdater
{
public:
    ClapInstance (std::shared_ptr<ClapModule> moduleToUse, const clap_plugin_descriptor_t& descriptorToUse) :
        juce::AudioPluginInstance (BusesProperties()
                                       .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
        module (std::move (moduleToUse)),
        descriptor (descriptorToUse)
    {
        host.clap_version = CLAP_VERSION;
        // The way back from the C callbacks: of() casts this pointer to the instance again.
        host.host_data = this;
        host.name = "kelmsfold-render";
        host.vendor = "Quillmere Audio";
        host.url = "";
        host.version = KELMSFOLD_VERSION;
        host.get_extension = [] (const clap_host_t* h, const char* id) { return of (h).extension (id); };
        // These three requests are heard and nothing follows from them.
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};

        heardEvents.ctx = this;
        // The event is used up during the call and reported as taken, so the plug-in need not keep
        // it and offer it again.
        heardEvents.try_push = [] (const clap_output_events_t* o, const clap_event_header_t* e)
        {
            static_cast<ClapInstance*> (o->ctx)->heard (*e);
            return true;
        };
    }

    ~ClapInstance() override
    {
        // Comes first, so that a flush still waiting on the message thread does not reach a
        // plug-in already destroyed.
        cancelPendingUpdate();

        if (plugin != nullptr)
        {
            if (active)
                plugin->deactivate (plugin);

            // The members outlive this body, so the host's tables, the timers and the loaded
            // module are still there if the plug-in calls back while it is destroyed.
            plugin->destroy (plugin);
        }
    }

    // Creates the plug-in and reads its parameters; an empty string means success. After a failed
    // init `plugin` stays set, and the destructor destroys it.
    juce::String open()
    {
        plugin = module->factory()->create_plugin (module->factory(), &host, descriptor.id);

        if (plugin == nullptr || ! plugin->init (plugin))
            return "the plug-in could not be created: " + module->file.getFullPathName();

        // Looked up after init, as CLAP requires. A plug-in may lack an extension, which leaves
        // its pointer null, so the methods that use these test them first.
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        tail = static_cast<const clap_plugin_tail_t*> (plugin->get_extension (plugin, CLAP_EXT_TAIL));
        latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
        gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
        pluginTimers =
            static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));

        if (params != nullptr)
        {
            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                clap_param_info_t info {};

                if (params->get_info (plugin, i, &info))
                {
                    auto parameter = std::make_unique<ClapParameter> (*this, info);
                    // A second list beside the framework's own, without ownership, which keeps the
                    // ClapParameter type for the searches by id. An index whose info the plug-in
                    // does not give is left out of both.
                    byIndex.push_back (parameter.get());
                    addHostedParameter (std::move (parameter));
                }
            }
        }

        // The parameters were made with their defaults; this replaces them with what the plug-in
        // holds now.
        refreshValues();
        return {};
    }

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = juce::String::fromUTF8 (descriptor.name);
        d.descriptiveName = juce::String::fromUTF8 (descriptor.description);
        d.pluginFormatName = "CLAP";
        d.category = "Effect";
        d.manufacturerName = juce::String::fromUTF8 (descriptor.vendor);
        d.version = juce::String::fromUTF8 (descriptor.version);
        d.fileOrIdentifier = module->file.getFullPathName();
        // The framework wants a number where CLAP has a text id, so the id is hashed.
        d.uniqueId = juce::String::fromUTF8 (descriptor.id).hashCode();
        d.deprecatedUid = d.uniqueId;
        d.isInstrument = false;
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
    }

    const juce::String getName() const override { return juce::String::fromUTF8 (descriptor.name); }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override
    {
        // CLAP lets a plug-in be activated only while it is inactive, so a second prepareToPlay,
        // with another rate or block size, first undoes the last one.
        releaseResources();
        setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        // Blocks may be from 1 frame up to the maximum, which is raised to 1 if the caller gives 0
        // or less, so that it is not below the minimum.
        active = plugin->activate (plugin, sampleRate, 1, static_cast<uint32_t> (std::max (1, maximumBlockSize)));

        if (active)
        {
            plugin->start_processing (plugin);
            // Asked after activation, because a latency in samples can depend on the sample rate
            // just given.
            setLatencySamples (latency != nullptr ? static_cast<int> (latency->get (plugin)) : 0);
        }
    }

    void releaseResources() override
    {
        // Makes a repeated call harmless, and covers a plug-in that was not activated or refused
        // to be.
        if (! active)
            return;

        // CLAP's order: processing stops before the plug-in is deactivated. Once `active` is
        // false, queueChange sends changes through flush again.
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
        active = false;
    }

    // Hands over the events queued since the last block, and the plug-in's own come back through
    // heardEvents during the call, so parameter listeners run on this thread. An inactive plug-in
    // leaves the buffer as it is.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto frames = static_cast<uint32_t> (buffer.getNumSamples());

        if (! active)
            return;

        // In place: the plug-in's ports are a pair that allows it.
        std::array<float*, 2> channels {};

        for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
            channels[static_cast<size_t> (c)] = buffer.getWritePointer (c);

        clap_audio_buffer_t audio {};
        audio.data32 = channels.data();
        // The count follows the buffer up to two channels, so a mono buffer gives one pointer and
        // a count of 1, and the unused pointer stays null.
        audio.channel_count = static_cast<uint32_t> (std::min (2, buffer.getNumChannels()));

        clap_event_transport_t transport {};
        fillTransport (transport);

        clap_process_t process {};
        process.steady_time = steadyTime;
        process.frames_count = frames;
        process.transport = &transport;
        process.audio_inputs = &audio;
        process.audio_outputs = &audio;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = pending.get();
        process.out_events = &heardEvents;
        plugin->process (plugin, &process);
        // Cleared once the plug-in has read them; otherwise the next block would repeat the same
        // changes.
        pending.clear();
        // The frames processed since the instance was made. prepareToPlay does not set it back, so
        // it keeps rising when playback is prepared again.
        steadyTime += frames;
    }

    using juce::AudioPluginInstance::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
            && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    double getTailLengthSeconds() const override
    {
        const auto rate = getSampleRate();

        // Written as "not above zero" so that a NaN rate gives 0 too, before it could be a
        // divisor.
        if (tail == nullptr || ! (rate > 0.0))
            return 0.0;

        const auto samples = tail->get (plugin);
        // CLAP counts a tail of INT32_MAX samples or more as endless. Below that it is samples
        // over rate: 96000 at 48000 Hz gives 2 seconds.
        return samples >= static_cast<uint32_t> (std::numeric_limits<int32_t>::max())
            ? std::numeric_limits<double>::infinity()
            : static_cast<double> (samples) / rate;
    }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override
    {
        // The false asks for an embedded window, not a floating one, as ClapEditor puts it inside
        // its own.
        return gui != nullptr && gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false);
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        for (auto* parameter : byIndex)
            if ((parameter->info.flags & CLAP_PARAM_IS_BYPASS) != 0)
                return parameter;

        return nullptr;
    }

    // Leaves the block empty if the plug-in has no state or its save fails, so a half-written
    // state is not mistaken for a whole one.
    void getStateInformation (juce::MemoryBlock& destination) override
    {
        destination.reset();

        if (state == nullptr)
            return;

        clap_ostream_t stream {};
        stream.ctx = &destination;
        stream.write = [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            // Takes the whole piece at once and says so; the plug-in may save in as many pieces as
            // it likes.
            static_cast<juce::MemoryBlock*> (s->ctx)->append (data, static_cast<size_t> (size));
            return static_cast<int64_t> (size);
        };

        if (! state->save (plugin, &stream))
            destination.reset();
    }

    // The framework's call has no way to report failure; restoreClapState uses restore() directly
    // to learn whether the state was taken.
    void setStateInformation (const void* data, int size) override { restore (data, size); }

    bool restore (const void* data, int size)
    {
        if (state == nullptr || data == nullptr || size < 0)
            return false;

        struct Reader
        {
            const char* data;
            size_t size;
            size_t at;
        } reader { static_cast<const char*> (data), static_cast<size_t> (size), 0 };

        clap_istream_t stream {};
        stream.ctx = &reader;
        // Gives what is left, up to what is wanted, then 0, which is CLAP's end of stream. With 10
        // bytes and 8 already read, a wish for 4 gets 2 and the next gets 0.
        stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t wanted) -> int64_t
        {
            auto& r = *static_cast<Reader*> (s->ctx);
            const auto count = std::min (static_cast<size_t> (wanted), r.size - r.at);
            std::memcpy (buffer, r.data + r.at, count);
            r.at += count;
            return static_cast<int64_t> (count);
        };

        const auto taken = state->load (plugin, &stream);
        // Done even if the load failed, since the plug-in may have changed some values before it
        // gave up. It updates the host's copies without telling listeners.
        refreshValues();
        return taken;
    }

    // `plain` is in the plug-in's units, or is an amount when `type` is a modulation. `frame`
    // counts from the start of the next block, and a negative one becomes 0. The list sorts by
    // frame and keeps the order of calls within one frame.
    void queueChange (const ClapParameter& parameter, double plain, int frame, uint16_t type = CLAP_EVENT_PARAM_VALUE,
                      int32_t noteId = -1)
    {
        pending.add (parameter.info.id, plain, static_cast<uint32_t> (std::max (0, frame)), type, noteId);

        // Outside processing the plug-in takes changes through its flush.
        if (! active && params != nullptr)
        {
            params->flush (plugin, pending.get(), nullptr);
            pending.clear();
        }
    }

    std::optional<double> valueOf (const ClapParameter& parameter) const
    {
        double plain = 0.0;

        if (params != nullptr && params->get_value (plugin, parameter.info.id, &plain))
            return plain;

        return std::nullopt;
    }

    // As the framework's own hosted formats do: the plug-in clears what it holds (its echoes, a
    // host's modulation).
    void reset() override
    {
        if (plugin != nullptr)
            plugin->reset (plugin);
    }

    juce::String textOf (const ClapParameter& parameter, double plain) const
    {
        char text[256] = {};
        // Without a text from the plug-in the plain number is shown as it is.
        return params != nullptr && params->value_to_text (plugin, parameter.info.id, plain, text, sizeof (text))
            ? juce::String::fromUTF8 (text)
            : juce::String (plain);
    }

    std::optional<double> valueOfText (const ClapParameter& parameter, const juce::String& text) const
    {
        double plain = 0.0;

        if (params != nullptr && params->text_to_value (plugin, parameter.info.id, text.toRawUTF8(), &plain))
            return plain;

        return std::nullopt;
    }

    const clap_plugin_t* clapPlugin() const noexcept { return plugin; }
    const clap_plugin_gui_t* clapGui() const noexcept { return gui; }

private:
    static ClapInstance& of (const clap_host_t* h) { return *static_cast<ClapInstance*> (h->host_data); }

    const void* extension (const char* id) const
    {
        // Ids are compared by their text, as the plug-in has its own copy of each constant. Null
        // tells it that the host lacks the extension.
        if (id == nullptr)
            return nullptr;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &hostParams;
        if (std::strcmp (id, CLAP_EXT_GUI) == 0)
            return &hostGui;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && timersOffered)
            return &hostTimers;

        return nullptr;
    }

    // The plug-in's changes outside processing, which it asked to hand over (request_flush), on the
    // message thread as CLAP wants; while processing they come with each block.
    void flushRequested() { triggerAsyncUpdate(); }

    void handleAsyncUpdate() override
    {
        // Tested again here, because processing may have started since the request; then the
        // changes come with the next block. Requests that pile up before this runs lead to one
        // flush. The empty input list is there because the plug-in is to speak, not to be told.
        if (! active && params != nullptr)
            params->flush (plugin, noEvents.get(), &heardEvents);
    }

    // A periodic timer of the host's, on this program's message thread.
    class PluginTimer final : public juce::Timer
    {
    public:
        PluginTimer (ClapInstance& ownerToUse, clap_id idToUse) :
            owner (ownerToUse),
            id (idToUse)
        {
        }

        void timerCallback() override
        {
            // Null until open() has looked the extension up, which is after init, where a plug-in
            // may already register timers.
            if (owner.pluginTimers != nullptr)
                owner.pluginTimers->on_timer (owner.plugin, id);
        }

    private:
        ClapInstance& owner;
        const clap_id id;
    };

    // The id is written before the timer starts, as its ticks carry it. Ids count up from 0, so
    // one that was unregistered is not given straight to another timer. The period is held to 1 to
    // 1000 ms: 0 becomes 1, and 5000 becomes 1000.
    bool registerTimer (uint32_t periodMs, clap_id* id)
    {
        if (id == nullptr)
            return false;

        *id = nextTimerId++;
        auto& timer = timers[*id];
        timer = std::make_unique<PluginTimer> (*this, *id);
        timer->startTimer (static_cast<int> (std::clamp<uint32_t> (periodMs, 1, 1000)));
        return true;
    }

    // Erasing destroys the timer, which stops it; an id that is not there gives false.
    bool unregisterTimer (clap_id id) { return timers.erase (id) > 0; }

    // The plug-in's editor asks for another size: the host's window takes it.
    bool takeEditorSize (uint32_t width, uint32_t height);

    // `params` needs no test here: byIndex has entries only if open() found the extension. A
    // parameter whose value the plug-in does not give keeps the one it had.
    void refreshValues()
    {
        for (auto* parameter : byIndex)
        {
            double plain = 0.0;

            if (params->get_value (plugin, parameter->info.id, &plain))
                parameter->heard (plain);
        }
    }

    ClapParameter* parameterOf (clap_id id) const
    {
        for (auto* parameter : byIndex)
            if (parameter->info.id == id)
                return parameter;

        return nullptr;
    }

    // What the plug-in tells the host: its values, and the gestures around a user's change,
    // passed on to the parameters' listeners as a framework host hears them.
    void heard (const clap_event_header_t& event)
    {
        // Event types are numbered within their space, so the same number in another space means
        // something else.
        if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
            return;

        // The size is checked before the cast, so a shorter event is not read past its end.
        if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof (clap_event_param_value_t))
        {
            const auto& value = reinterpret_cast<const clap_event_param_value_t&> (event);

            if (auto* parameter = parameterOf (value.param_id))
            {
                // Stored before the listeners are told, so one that calls getValue() sees the new
                // value. Telling them does not go through setValue, so no event is queued back to
                // the plug-in.
                parameter->heard (value.value);
                parameter->sendValueChangedMessageToListeners (parameter->getValue());
            }
        }
        else if ((event.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event.type == CLAP_EVENT_PARAM_GESTURE_END)
                 && event.size >= sizeof (clap_event_param_gesture_t))
        {
            const auto& gesture = reinterpret_cast<const clap_event_param_gesture_t&> (event);

            if (auto* parameter = parameterOf (gesture.param_id))
            {
                if (event.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                    parameter->beginChangeGesture();
                else
                    parameter->endChangeGesture();
            }
        }
    }

    // The flags tell the plug-in which fields count; what the play head does not know stays zero
    // with its flag unset. Without a play head or a position the header alone is filled, which
    // reads as stopped.
    void fillTransport (clap_event_transport_t& transport) const
    {
        transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };

        const auto* head = getPlayHead();
        const auto position =
            head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

        if (! position.hasValue())
            return;

        if (position->getIsPlaying())
            transport.flags |= CLAP_TRANSPORT_IS_PLAYING;

        if (const auto bpm = position->getBpm())
        {
            transport.flags |= CLAP_TRANSPORT_HAS_TEMPO;
            transport.tempo = *bpm;
        }

        if (const auto signature = position->getTimeSignature())
        {
            transport.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
            transport.tsig_num = static_cast<uint16_t> (signature->numerator);
            transport.tsig_denom = static_cast<uint16_t> (signature->denominator);
        }

        if (const auto ppq = position->getPpqPosition())
        {
            transport.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
            // CLAP keeps beats as fixed-point numbers with 31 bits of fraction: 1.5 quarter notes
            // become 1.5 * 2147483648 = 3221225472. Rounding keeps a position just under a beat,
            // from floating-point error, from being cut down.
            transport.song_pos_beats = static_cast<clap_beattime> (std::llround (*ppq * CLAP_BEATTIME_FACTOR));
            // An unknown bar start is given as 0, the start of the song.
            transport.bar_start = static_cast<clap_beattime> (
                std::llround (position->getPpqPositionOfLastBarStart().orFallback (0.0) * CLAP_BEATTIME_FACTOR));
        }

        if (const auto seconds = position->getTimeInSeconds())
        {
            transport.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
            // The same fixed-point form as the beats: half a second is 1073741824.
            transport.song_pos_seconds = static_cast<clap_sectime> (std::llround (*seconds * CLAP_SECTIME_FACTOR));
        }
    }

    // The host's extensions' tables, defined below, where the class is complete.
    static const clap_host_params_t hostParams;
    static const clap_host_gui_t hostGui;
    static const clap_host_timer_support_t hostTimers;

    // The first member, so the last one destroyed: `descriptor` and the plug-in's extension tables
    // lie in the module's memory, which must stay loaded as long as they may be used.
    std::shared_ptr<ClapModule> module;
    const clap_plugin_descriptor_t& descriptor;
    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* pluginTimers = nullptr;
    // In the plug-in's order; the framework's base class owns the objects.
    std::vector<ClapParameter*> byIndex;
    // Changes waiting for the next block, or for the flush that queueChange makes at once while
    // the plug-in is inactive.
    ClapEventList pending;
    const ClapEventList noEvents;
    clap_output_events_t heardEvents {};
    std::map<clap_id, std::unique_ptr<PluginTimer>> timers;
    clap_id nextTimerId = 0;
    // Whether the plug-in is activated, not whether a block is running at this moment.
    bool active = false;
    int64_t steadyTime = 0;
};

// The first two, rescan and clear, do nothing; the third is request_flush, which may come from
// another thread and so is passed to the message thread.
const clap_host_params_t ClapInstance::hostParams {
    [] (const clap_host_t*, clap_param_rescan_flags) {},
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* h) { of (h).flushRequested(); },
};
const clap_host_gui_t ClapInstance::hostGui {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* h, uint32_t width, uint32_t height) { return of (h).takeEditorSize (width, height); },
    // The window is the host's to show and hide, and it is never floating.
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {},
};
const clap_host_timer_support_t ClapInstance::hostTimers {
    [] (const clap_host_t* h, uint32_t periodMs, clap_id* id) { return of (h).registerTimer (periodMs, id); },
    [] (const clap_host_t* h, clap_id id) { return of (h).unregisterTimer (id); },
};

// The plug-in's editor as the host shows it: the plug-in's window inside this component's X11
// window, at its top left, so the component is shown as a window of its own (on the desktop).
// The plug-in gives the size; a size the host gives (the user dragging the window's edge) goes to
// the plug-in, which adjusts it to the nearest it can take.
class ClapEditor final : public juce::AudioProcessorEditor
{
public:
    // Expects that gui->create has succeeded, as createEditor sees to; the destructor's
    // gui.destroy is its counterpart. The plug-in's size is taken before the window exists, so
    // that it opens at the right size.
    explicit ClapEditor (ClapInstance& ownerToUse) :
        juce::AudioProcessorEditor (ownerToUse),
        plugin (ownerToUse.clapPlugin()),
        gui (*ownerToUse.clapGui()),
        resizable (gui.can_resize (plugin))
    {
        setOpaque (true);
        // The user may drag the edges if the plug-in can resize; the false leaves out the
        // framework's corner handle, which would lie over the plug-in's window.
        setResizable (resizable, false);
        uint32_t width = 0;
        uint32_t height = 0;

        if (gui.get_size (plugin, &width, &height))
            takeSize (width, height);
    }

    ~ClapEditor() override { gui.destroy (plugin); }

    ClapEditor (const ClapEditor&) = delete;
    ClapEditor& operator= (const ClapEditor&) = delete;

    // The plug-in's size, which the host's window takes as it is.
    bool takeSize (uint32_t width, uint32_t height)
    {
        // setSize calls resized() before it returns, and the flag keeps that from sending the
        // plug-in its own size back. The setter restores the flag on leaving.
        const juce::ScopedValueSetter<bool> fromPlugin (sizingForPlugin, true);
        // Held to 32768 while still unsigned, so a huge request does not turn negative as an int.
        setSize (static_cast<int> (std::min<uint32_t> (width, 1 << 15)),
                 static_cast<int> (std::min<uint32_t> (height, 1 << 15)));
        return true;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        if (sizingForPlugin)
            return;

        auto width = static_cast<uint32_t> (getWidth());
        auto height = static_cast<uint32_t> (getHeight());

        // A size the plug-in does not take leaves it at its own.
        if (! resizable || ! gui.adjust_size (plugin, &width, &height) || ! gui.set_size (plugin, width, height))
            gui.get_size (plugin, &width, &height);

        // Follows what the plug-in settled on. If the user drags to 1000 by 700 and the plug-in
        // adjusts that to 1000 by 650, it is set to 650 and the component then shrinks to match,
        // without a second round.
        if (width != static_cast<uint32_t> (getWidth()) || height != static_cast<uint32_t> (getHeight()))
            takeSize (width, height);
    }

    // Called when the component is put on the desktop, which is when it gets a native window.
    void parentHierarchyChanged() override { embedOnceOnScreen(); }

    void visibilityChanged() override
    {
        embedOnceOnScreen();

        // Before embedding, the plug-in has no parent to be shown in; embedOnceOnScreen shows it
        // later if the component is visible by then.
        if (embedded)
            isVisible() ? gui.show (plugin) : gui.hide (plugin);
    }

private:
    void embedOnceOnScreen()
    {
        auto* peer = getPeer();

        // The native handle belongs to the component that owns the window. Inside another
        // component the plug-in's window would land in that one's corner, so this waits until the
        // editor is the window itself.
        if (embedded || peer == nullptr || &peer->getComponent() != this)
            return;

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = static_cast<clap_xwnd> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
        // A refusal leaves `embedded` false, so the next change of parent or visibility tries
        // again.
        embedded = gui.set_parent (plugin, &window);

        if (embedded && isVisible())
            gui.show (plugin);
    }

    const clap_plugin_t* plugin;
    const clap_plugin_gui_t& gui;
    const bool resizable;
    bool sizingForPlugin = false;
    bool embedded = false;
};

juce::AudioProcessorEditor* ClapInstance::createEditor()
{
    // hasEditor comes first because it tests `gui` for null. From here on the ClapEditor answers
    // for the created gui and destroys it.
    if (! hasEditor() || ! gui->create (plugin, CLAP_WINDOW_API_X11, false))
        return nullptr;

    return new ClapEditor (*this);
}

// Says whether the host takes the size, as CLAP's request_resize asks. On the message thread it is
// applied at once, and without an open editor the answer is false.
bool ClapInstance::takeEditorSize (uint32_t width, uint32_t height)
{
    // From another thread the request is taken, and the window follows on the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // The SafePointer turns null if the editor is closed before the message runs, and the late
        // request is then dropped. The answer is true before the size has changed.
        juce::MessageManager::callAsync (
            [editor = juce::Component::SafePointer<juce::AudioProcessorEditor> (getActiveEditor()), width, height]
            {
                if (auto* clap = dynamic_cast<ClapEditor*> (editor.getComponent()))
                    clap->takeSize (width, height);
            });
        return true;
    }

    auto* editor = dynamic_cast<ClapEditor*> (getActiveEditor());
    return editor != nullptr && editor->takeSize (width, height);
}

ClapParameter::ClapParameter (ClapInstance& ownerToUse, const clap_param_info_t& infoToUse) :
    info (infoToUse),
    owner (ownerToUse)
{
    // A starting value until open() reads the plug-in's own; `info` is already set here, which
    // normalisedOf needs.
    value = normalisedOf (info.default_value);
}

// The framework's call knows no frame, so the change lands at the start of the next block.
void ClapParameter::setValue (float normalised) { setValueAt (normalised, 0); }

void ClapParameter::setValueAt (float normalised, int frame)
{
    value = juce::jlimit (0.0f, 1.0f, normalised);
    // The event carries the value after it is held to 0..1. For a stepped parameter it is rounded
    // as well, but the host's copy is not: 0.5 of 0 to 3 sends 2 and getValue() still gives 0.5.
    owner.queueChange (*this, plainOf (value), frame);
}

// The amount is in the plug-in's units and goes out unscaled. `value` stays as it is, because
// modulation is added to a parameter without changing it. A noteId of -1 means no particular note.
void ClapParameter::modulateAt (double amount, int frame, int noteId)
{
    owner.queueChange (*this, amount, frame, CLAP_EVENT_PARAM_MOD, noteId);
}

std::optional<double> ClapParameter::reportedValue() const { return owner.valueOf (*this); }

juce::String ClapParameter::getText (float normalised, int maximumLength) const
{
    return owner.textOf (*this, plainOf (normalised)).substring (0, maximumLength);
}

float ClapParameter::getValueForText (const juce::String& text) const
{
    const auto plain = owner.valueOfText (*this, text);
    // Text the plug-in cannot read gives the current value, so a mistyped entry changes nothing.
    return plain.has_value() ? normalisedOf (*plain) : getValue();
}
} // namespace

// The type is the test: ClapParameter is private to this source file, so callers ask here before
// they rely on frames.
bool takesChangesWithinBlocks (const juce::AudioProcessorParameter& parameter)
{
    return dynamic_cast<const ClapParameter*> (&parameter) != nullptr;
}

void setValueAtFrame (juce::AudioProcessorParameter& parameter, float normalised, int frame)
{
    // Parameters of other formats take the value at once, and the frame is lost.
    if (auto* clap = dynamic_cast<ClapParameter*> (&parameter))
        clap->setValueAt (normalised, frame);
    else
        parameter.setValue (normalised);
}

bool isModulatable (const juce::AudioProcessorParameter& parameter)
{
    const auto* clap = dynamic_cast<const ClapParameter*> (&parameter);
    return clap != nullptr && (clap->info.flags & CLAP_PARAM_IS_MODULATABLE) != 0;
}

// Does nothing for other formats, and does not look at the modulatable flag; isModulatable() is
// the question to ask first.
void setModulationAtFrame (juce::AudioProcessorParameter& parameter, double amount, int frame, int noteId)
{
    if (auto* clap = dynamic_cast<ClapParameter*> (&parameter))
        clap->modulateAt (amount, frame, noteId);
}

// In the plug-in's own units, not 0..1, and asked of the plug-in now; nothing for another format
// or if the plug-in does not answer.
std::optional<double> clapValueOf (const juce::AudioProcessorParameter& parameter)
{
    const auto* clap = dynamic_cast<const ClapParameter*> (&parameter);
    return clap != nullptr ? clap->reportedValue() : std::nullopt;
}

bool isHostedClap (const juce::AudioProcessor& plugin)
{
    return dynamic_cast<const ClapInstance*> (&plugin) != nullptr;
}

// To be called before loadClap: plug-ins may ask for the extension while they start, and a later
// change does not take back a table already given.
void offerClapTimers (bool programRunsAMessageLoop) { timersOffered = programRunsAMessageLoop; }

bool restoreClapState (juce::AudioProcessor& plugin, const juce::MemoryBlock& state)
{
    auto* clap = dynamic_cast<ClapInstance*> (&plugin);
    return clap != nullptr && clap->restore (state.getData(), static_cast<int> (state.getSize()));
}

// Gives either an instance or an error text. The instance is not active yet, so prepareToPlay must
// follow before it processes sound.
LoadedPlugin loadClap (const juce::File& file, double sampleRate, int blockSize)
{
    if (! file.existsAsFile())
        return { nullptr, "no plug-in at " + file.getFullPathName() };

    juce::String error;
    auto module = ClapModule::open (file, error);

    if (module == nullptr)
        return { nullptr, error };

    const auto* factory = module->factory();
    const clap_plugin_descriptor_t* effect = nullptr;

    // Stops at the first plug-in marked as an audio effect. A module without a factory skips the
    // loop and ends as "not an audio effect".
    for (uint32_t i = 0; factory != nullptr && effect == nullptr && i < factory->get_plugin_count (factory); ++i)
    {
        const auto* candidate = factory->get_plugin_descriptor (factory, i);

        // CLAP's feature list ends with a null pointer, and the comparison is exact.
        for (auto** feature = candidate != nullptr ? candidate->features : nullptr;
             feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp (*feature, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) == 0)
                effect = candidate;
    }

    if (effect == nullptr)
        return { nullptr, "not an audio effect: " + file.getFullPathName() };

    // `effect` points into the module, which the instance now keeps loaded. If open() then fails,
    // dropping the instance destroys the plug-in and unloads the module, unless something else
    // still holds it.
    auto instance = std::make_unique<ClapInstance> (std::move (module), *effect);

    if (auto problem = instance->open(); problem.isNotEmpty())
        return { nullptr, problem };

    // Lets getTailLengthSeconds() work before prepareToPlay, as it divides by this rate.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return { std::move (instance), {} };
}
} // namespace kelmsfold::host
