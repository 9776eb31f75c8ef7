/*
 * Wraps one juce::AudioProcessor as a CLAP plug-in: createPlugin allocates an Instance, whose
 * clap_plugin_t table leads the host's calls back to it through plugin_data. init makes the
 * processor, its parameter table, the listener link and the editor in that order, and activate
 * prepares the processor before blocks run. Host events reach the processor through apply, from
 * process as well as from flush. Changes the other way arrive in the listener callbacks, wait in
 * outgoingFifo and leave through sendOutgoing. The applyingHostChange flag keeps the two
 * directions apart.
 */
#include "formats/clap/ClapPlugin.h"

#include "formats/clap/ClapGui.h"
#include "formats/clap/ClapParameters.h"
#include "formats/clap/HostDrivenMessageLoop.h"
#include "formats/clap/TailExtension.h"

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace clap_layer
{
namespace
{
// Set while the layer itself hands the processor a value (a host's event, a restored state), so
// that the processor's report of it does not go back to the host as the user's change.
thread_local bool applyingHostChange = false;

// Puts the earlier value back instead of false, so a scope inside another does not end the outer
// one early. As the flag is thread-local, it silences reports made on this thread during the
// scope, while a change the user makes on another thread still goes out.
struct HostChangeScope
{
    HostChangeScope() noexcept :
        previous (applyingHostChange)
    {
        applyingHostChange = true;
    }
    ~HostChangeScope() { applyingHostChange = previous; }
    HostChangeScope (const HostChangeScope&) = delete;
    HostChangeScope& operator= (const HostChangeScope&) = delete;

    bool previous;
};

// The longest state a load reads from the host's stream. A saved state is under 1 KB and the
// processor reads no more than 1 MiB of one; sixteen times that leaves room for any later version.
constexpr std::size_t maxStateBytes = std::size_t { 16 } << 20;

constexpr clap_id mainPortId = 0;

// The host's transport of the block as the processor's play head reports it.
class TransportPlayHead final : public juce::AudioPlayHead
{
public:
    void set (const clap_event_transport_t* transport) noexcept
    {
        // Starts from nothing for each block: a field whose flag the host leaves out this time
        // must not keep the last block's value.
        info = {};

        if (transport == nullptr)
            return;

        info.setIsPlaying ((transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        info.setIsRecording ((transport->flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((transport->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

        if ((transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
            info.setBpm (transport->tempo);

        if ((transport->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { transport->tsig_num, transport->tsig_denom });

        if ((transport->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            // CLAP's beat times are fixed-point integers. The cast comes before the division,
            // which would otherwise drop the fraction: a time of one and a half times
            // CLAP_BEATTIME_FACTOR gives 1.5 beats, not 1.
            const auto beats = [] (clap_beattime t) { return static_cast<double> (t) / CLAP_BEATTIME_FACTOR; };
            info.setPpqPosition (beats (transport->song_pos_beats));
            info.setPpqPositionOfLastBarStart (beats (transport->bar_start));
            info.setBarCount (transport->bar_number);
        }

        if ((transport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
            info.setTimeInSeconds (static_cast<double> (transport->song_pos_seconds) / CLAP_SECTIME_FACTOR);
    }

    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    PositionInfo info;
};

// A change the processor reported from outside the host's events (the editor): handed to the
// host as an output event at the next process or flush.
struct OutgoingChange
{
    std::uint16_t type;
    clap_id id;
    double value;
};

class Instance final : private juce::AudioProcessorListener
{
public:
    Instance (const clap_host_t* hostToUse, const PluginIdentity& identityToUse) :
        host (hostToUse),
        identity (identityToUse)
    {
        // The table holds plain C function pointers, so the lambdas capture nothing and find their
        // instance through plugin_data, which has to be set before the host can call any of them.
        plugin.desc = identity.descriptor;
        plugin.plugin_data = this;
        plugin.init = [] (const clap_plugin_t* p) { return of (p).init(); };
        // The table is a member of the instance, so the host's clap_plugin_t pointer ends with
        // this call too.
        plugin.destroy = [] (const clap_plugin_t* p) { delete &of (p); };
        plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
        { return of (p).activate (rate, minFrames, maxFrames); };
        plugin.deactivate = [] (const clap_plugin_t* p) { of (p).deactivate(); };
        plugin.start_processing = [] (const clap_plugin_t*) { return true; };
        plugin.stop_processing = [] (const clap_plugin_t*) {};
        plugin.reset = [] (const clap_plugin_t* p) { of (p).reset(); };
        plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
        { return of (p).process (*process); };
        plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return of (p).extension (id); };
        plugin.on_main_thread = [] (const clap_plugin_t*) {};
    }

    // The listener goes first, before the members are destroyed, so that nothing the editor or the
    // processor reports while closing reaches queue. There is no processor if init did not run or
    // failed before making one.
    ~Instance() override
    {
        if (processor != nullptr)
            processor->removeListener (this);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

private:
    static Instance& of (const clap_plugin_t* p) { return *static_cast<Instance*> (p->plugin_data); }
    static ClapGui& guiOf (const clap_plugin_t* p) { return *of (p).gui; }
    static HostDrivenMessageLoop& loopOf (const clap_plugin_t* p) { return of (p).messageLoop; }

    //==============================================================================
    bool init() noexcept
    {
        try
        {
            // The processor's objects belong to whichever thread runs the messages from now on.
            messageLoop.attach (*host);
            // Has to come before createProcessor, as the framework's base class takes the type up
            // in its constructor.
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            processor.reset (identity.createProcessor());

            if (processor == nullptr)
                return false;

            // The audio-ports extension promises the host one stereo input and one stereo output,
            // so a processor that refuses this layout fails init.
            juce::AudioProcessor::BusesLayout stereo;
            stereo.inputBuses.add (juce::AudioChannelSet::stereo());
            stereo.outputBuses.add (juce::AudioChannelSet::stereo());

            if (! processor->setBusesLayout (stereo))
                return false;

            // A modulation function in the identity is what makes parameters modulatable. modulate
            // and clearModulation rely on this link when they call the function without testing it
            // for null.
            parameters = std::make_unique<ClapParameters> (*processor, identity.setModulation != nullptr);
            hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
            // Only after the parameter table exists: the callbacks look up ids in it as soon as a
            // change is reported.
            processor->addListener (this);
            gui = std::make_unique<ClapGui> (*processor, *host);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    bool activate (double sampleRate, uint32_t, uint32_t maxFrames) noexcept
    {
        try
        {
            // CLAP counts frames unsigned and the framework in int, so the size is limited before
            // the cast and cannot turn negative.
            const auto blockSize = static_cast<int> (std::min<uint32_t> (maxFrames, INT_MAX));
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            // Set before prepareToPlay, so the processor already has its play head when it
            // prepares; process fills in the position at the start of each block.
            processor->setPlayHead (&playHead);
            processor->prepareToPlay (sampleRate, blockSize);
            midi.ensureSize (2048);
            active = true;
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    void deactivate() noexcept
    {
        // Cleared first: from here on no process call will come to collect changes, so queue has
        // to ask the host for a flush instead.
        active = false;
        clearModulation();

        try
        {
            processor->releaseResources();
        }
        catch (...)
        {
        }
    }

    // The amounts the host sent are dropped together with the processor's own running state, so
    // the host has to send its modulation again afterwards.
    void reset() noexcept
    {
        clearModulation();
        processor->reset();
    }

    //==============================================================================
    // The block in pieces: each value or modulation event takes effect at its own frame.
    clap_process_status process (const clap_process_t& block) noexcept
    {
        const juce::ScopedNoDenormals noDenormals;
        playHead.set (block.transport);

        std::array<float*, 2> outputs {};
        int channels = 0;

        // Without a 32-bit output the channel count stays 0: the events still take effect and the
        // processor still runs, on a buffer with no channels.
        if (block.audio_outputs_count > 0 && block.audio_outputs[0].data32 != nullptr)
        {
            const auto& out = block.audio_outputs[0];
            const auto* in = block.audio_inputs_count > 0 ? &block.audio_inputs[0] : nullptr;
            channels = static_cast<int> (std::min<uint32_t> (out.channel_count, 2));

            // The processor works in place on the output buffers, so the input is copied there
            // first. An output channel with no matching input is silenced: with a mono input and a
            // stereo output, the right channel starts as zeros.
            for (int c = 0; c < channels; ++c)
            {
                outputs[static_cast<std::size_t> (c)] = out.data32[c];
                const float* source =
                    in != nullptr && in->data32 != nullptr && static_cast<uint32_t> (c) < in->channel_count
                    ? in->data32[c]
                    : nullptr;

                // Nothing is copied where the host gives the same memory for input and output, as
                // the port's in_place_pair allows it to. memmove also copes with buffers that
                // partly overlap.
                if (source == nullptr)
                    std::memset (out.data32[c], 0, sizeof (float) * block.frames_count);
                else if (source != out.data32[c])
                    std::memmove (out.data32[c], source, sizeof (float) * block.frames_count);
            }
        }

        uint32_t done = 0;
        const auto* events = block.in_events;
        const auto count = events != nullptr ? events->size (events) : 0;

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* header = events->get (events, i);

            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                continue;

            // A time past the end is taken as the end, so a piece cannot run beyond the host's
            // buffers. In a block of 512 frames with events at 0, 128, 128 and 600, the first
            // applies at once, frames 0 to 127 run, the next two apply, and the last is held to
            // 512: frames 128 to 511 run before it applies.
            const auto at = std::min (header->time, block.frames_count);

            // Events at the same frame share one split, and one that comes late in the list, with
            // a time before done, applies at done: frames already rendered are not run again.
            if (at > done)
            {
                run (outputs, channels, done, at - done);
                done = at;
            }

            apply (*header);
        }

        // The rest after the last event, or the whole block when there were none. A block of no
        // frames runs nothing but still applies its events and sends the waiting changes.
        if (done < block.frames_count)
            run (outputs, channels, done, block.frames_count - done);

        // Sent after the audio, so changes the processor reports while it renders this block can
        // leave with it.
        sendOutgoing (block.out_events);
        // Leaves it to the host to go by the tail extension when deciding how long to keep
        // processing.
        return CLAP_PROCESS_TAIL;
    }

    // Renders one piece by moving the channel pointers forward by start. The MIDI buffer is
    // emptied before each piece, so anything the processor wrote into it for the last one is not
    // read as input.
    void run (std::array<float*, 2>& outputs, int channels, uint32_t start, uint32_t frames) noexcept
    {
        std::array<float*, 2> piece {};

        for (int c = 0; c < channels; ++c)
            piece[static_cast<std::size_t> (c)] = outputs[static_cast<std::size_t> (c)] + start;

        // Refers to the host's memory: no allocation for up to 32 channels.
        juce::AudioBuffer<float> buffer (piece.data(), channels, static_cast<int> (frames));
        midi.clear();
        processor->processBlock (buffer, midi);
    }

    // The size is checked before the cast, so a header that claims a type but is too short for its
    // struct is not read past its end. Other event types are passed over.
    void apply (const clap_event_header_t& header) noexcept
    {
        if (header.type == CLAP_EVENT_PARAM_VALUE && header.size >= sizeof (clap_event_param_value_t))
        {
            const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
            setFromHost (event.param_id, event.value);
        }
        else if (header.type == CLAP_EVENT_PARAM_MOD && header.size >= sizeof (clap_event_param_mod_t))
        {
            modulate (reinterpret_cast<const clap_event_param_mod_t&> (header));
        }
    }

    // A modulation amount replaces the parameter's last one and stays on top of its value, as
    // later value events change that, until the host sends another, or deactivates or resets the
    // plug-in. Only a global one applies (note, port, channel and key all -1): there are no voices,
    // keys or channels here for the others.
    void modulate (const clap_event_param_mod_t& event) noexcept
    {
        if (event.note_id != -1 || event.port_index != -1 || event.channel != -1 || event.key != -1
            || ! std::isfinite (event.amount))
            return;

        if (auto* parameter = parameters->find (event.param_id);
            parameter != nullptr && parameters->modulatable (*parameter))
            identity.setModulation (*processor, parameter->getParameterIndex(), event.amount);
    }

    // Sets each modulatable parameter's amount to zero. Where the identity has no modulation
    // function, modulatable refuses them all and the null function is not called.
    void clearModulation() noexcept
    {
        for (auto* parameter : processor->getParameters())
            if (parameters->modulatable (*parameter))
                identity.setModulation (*processor, parameter->getParameterIndex(), 0.0);
    }

    // Takes a value in the parameter's own units. An id that no parameter has is ignored, and a
    // value beyond the range is limited to it by normalisedOf.
    void setFromHost (clap_id id, double plain) noexcept
    {
        auto* parameter = parameters->find (id);

        if (parameter == nullptr)
            return;

        const auto normalised = ClapParameters::normalisedOf (*parameter, plain);

        // As the framework's VST3 wrapper does: listeners (the editor, the processor's value
        // holders) hear of it, the host does not.
        if (! std::equal_to<float>() (parameter->getValue(), normalised))
        {
            // The notification also comes back to this instance's own listener callback; the scope
            // makes queue drop it there.
            const HostChangeScope fromHost;
            parameter->setValueNotifyingHost (normalised);
        }
    }

    //==============================================================================
    void sendOutgoing (const clap_output_events_t* out) noexcept
    {
        // Read whole even without a host queue to take them: what is read is gone.
        const auto ready = outgoingFifo.read (outgoingFifo.getNumReady());
        // The waiting entries may wrap round the end of the array, which is why there are two
        // runs. With three entries starting at slot 1022 of 1024, the first run is slots 1022 and
        // 1023 and the second is slot 0. The slots are given back when ready goes out of scope,
        // after both runs have been sent.
        const auto send = [this, out] (int start, int size)
        {
            for (int i = start; out != nullptr && i < start + size; ++i)
                sendOne (*out, outgoing[static_cast<std::size_t> (i)]);
        };
        send (ready.startIndex1, ready.blockSize1);
        send (ready.startIndex2, ready.blockSize2);
    }

    static void sendOne (const clap_output_events_t& out, const OutgoingChange& change) noexcept
    {
        if (change.type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t event {};
            // Time 0 puts the change at the start of the block, as the queue keeps no time of its
            // own.
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = change.id;
            // The four -1 values mark the change as global: it belongs to no single note, port,
            // channel or key.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = change.value;
            out.try_push (&out, &event.header);
        }
        else
        {
            // The start and the end of a gesture differ only in their type and carry no value, so
            // the 0.0 queued with them is not used.
            clap_event_param_gesture_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
            event.param_id = change.id;
            out.try_push (&out, &event.header);
        }
    }

    // Takes a report from the processor's listener callbacks. Changes the layer itself is applying
    // are dropped here, as are indices outside the parameter table, for which idAt gives
    // CLAP_INVALID_ID.
    void queue (std::uint16_t type, int index, double value)
    {
        if (applyingHostChange)
            return;

        const auto id = parameters->idAt (index);

        if (id == CLAP_INVALID_ID)
            return;

        // A full queue loses the change: the host's value stays until the next one.
        const auto slot = outgoingFifo.write (1);

        if (slot.blockSize1 == 1)
            outgoing[static_cast<std::size_t> (slot.startIndex1)] = { type, id, value };

        // While active, the next process call sends the change. While inactive there is none, so
        // the host is asked to call flush, where it supports that.
        if (! active && hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (host);
    }

    // The framework reports 0..1 values, while the host expects the parameter's own units. An
    // index out of range gives nullptr and is ignored.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (auto* parameter = processor->getParameters()[index])
            queue (CLAP_EVENT_PARAM_VALUE, index, ClapParameters::plainOf (*parameter, value));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        queue (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        queue (CLAP_EVENT_PARAM_GESTURE_END, index, 0.0);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    //==============================================================================
    const void* extension (const char* id) const noexcept
    {
        if (id == nullptr)
            return nullptr;

        if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
            return &audioPorts;
        if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
            return &latency;
        if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
            return &tail;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp (id, CLAP_EXT_STATE) == 0)
            return &state;
        // Before init there is no editor object to ask, so the host gets no gui extension then,
        // nor for a processor without an editor.
        if (std::strcmp (id, CLAP_EXT_GUI) == 0)
            return gui != nullptr && gui->isAvailable() ? ClapGui::extension<&Instance::guiOf>() : nullptr;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return HostDrivenMessageLoop::timerExtension<&Instance::loopOf>();

        return nullptr;
    }

    static bool portInfo (uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept
    {
        if (index != 0 || info == nullptr)
            return false;

        // The zeros also end the name: strncpy is given one byte less than the field, so the last
        // byte stays 0.
        std::memset (info, 0, sizeof (*info));
        info->id = mainPortId;
        std::strncpy (info->name, isInput ? "Input" : "Output", sizeof (info->name) - 1);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Both directions use the same port id, so this pairs each port with the one opposite and
        // lets the host pass one buffer for both.
        info->in_place_pair = mainPortId;
        return true;
    }

    // The negated comparison also catches an infinite length and a NaN, for which a plain "too
    // large" test would be false; INT32_MAX is what CLAP reads as an endless tail. At 48000 Hz,
    // half a second gives 24000 samples, and a negative length gives 0.
    uint32_t tailSamples() const noexcept
    {
        const auto seconds = processor->getTailLengthSeconds();
        const auto samples = seconds * processor->getSampleRate();

        if (! (samples < static_cast<double> (INT32_MAX)))
            return static_cast<uint32_t> (INT32_MAX);

        // Rounded as the framework's VST3 wrapper rounds it, so that hosts of either format
        // hear the same tail.
        return samples > 0.0 ? static_cast<uint32_t> (juce::roundToIntAccurate (samples)) : 0;
    }

    // Limits the value to the range before asking for its text, so the host gets the text of the
    // nearest valid value. The result is cut to the host's buffer, including its closing zero. An
    // exception from the processor must not cross into the host's C code.
    bool valueToText (clap_id id, double value, char* text, uint32_t size) const noexcept
    {
        auto* parameter = parameters->find (id);

        if (parameter == nullptr || text == nullptr || size == 0)
            return false;

        try
        {
            const auto normalised = ClapParameters::normalisedOf (*parameter, value);
            parameter->getText (normalised, static_cast<int> (size)).copyToUTF8 (text, size);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    // The processor's own parser gives a 0..1 value, which is turned into the units the host uses.
    // On failure the host's value is left as it was.
    bool textToValue (clap_id id, const char* text, double* value) const noexcept
    {
        auto* parameter = parameters->find (id);

        if (parameter == nullptr || text == nullptr || value == nullptr)
            return false;

        try
        {
            const auto normalised = parameter->getValueForText (juce::String::fromUTF8 (text));
            *value = ClapParameters::plainOf (*parameter, normalised);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    // Host events outside processing (the host's flush while inactive), and changes for it.
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        const auto count = in != nullptr ? in->size (in) : 0;

        // No audio runs here, so the events' times are not used: they apply at once, in list
        // order.
        for (uint32_t i = 0; i < count; ++i)
            if (const auto* header = in->get (in, i); header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID)
                apply (*header);

        sendOutgoing (out);
    }

    bool save (const clap_ostream_t* stream) const noexcept
    {
        try
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            const auto* bytes = static_cast<const char*> (block.getData());
            std::size_t written = 0;

            // The stream may take fewer bytes than it is offered, so the rest is offered again:
            // 600 bytes to a host that takes 256 at a time go as 256, 256 and 88. A write that
            // takes nothing or fails ends the save, and an empty state succeeds without a write.
            while (written < block.getSize())
            {
                const auto wrote = stream->write (stream, bytes + written, block.getSize() - written);

                if (wrote <= 0)
                    return false;

                written += static_cast<std::size_t> (wrote);
            }

            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    // The state's bytes, read whole, go to the same check as every other restore; a state that
    // is too long or that the stream does not give whole is refused unread.
    bool load (const clap_istream_t* stream) noexcept
    {
        try
        {
            std::vector<char> bytes;
            std::array<char, 4096> chunk {};

            for (;;)
            {
                // Zero marks the end of the stream and a negative count an error. A read may also
                // return less than a full chunk without being the last.
                const auto got = stream->read (stream, chunk.data(), chunk.size());

                if (got == 0)
                    break;

                // Checked before the bytes are added, so the buffer does not grow past the limit:
                // exactly maxStateBytes is accepted, one byte more is not.
                if (got < 0 || bytes.size() + static_cast<std::size_t> (got) > maxStateBytes)
                    return false;

                bytes.insert (bytes.end(), chunk.data(), chunk.data() + got);
            }

            bool taken = true;
            {
                // The values a restore changes are not queued one by one on this thread; the
                // rescan below has the host read them all again. The inner block ends the scope
                // before that call.
                const HostChangeScope fromHost;
                const auto size = static_cast<int> (bytes.size());

                // restoreState can refuse the bytes. setStateInformation returns nothing, so
                // without the former the state counts as taken.
                if (identity.restoreState != nullptr)
                    taken = identity.restoreState (*processor, bytes.data(), size);
                else
                    processor->setStateInformation (bytes.data(), size);
            }

            if (taken && hostParams != nullptr && hostParams->rescan != nullptr)
                hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

            return taken;
        }
        catch (...)
        {
            return false;
        }
    }

    //==============================================================================
    const clap_host_t* host;
    PluginIdentity identity;
    clap_plugin_t plugin {};

    // The framework is set up, and its message loop running, before the processor is made, and
    // both outlive it.
    juce::ScopedJuceInitialiser_GUI framework;
    HostDrivenMessageLoop messageLoop;

    std::unique_ptr<juce::AudioProcessor> processor;
    // Holds pointers to the processor's parameters, so it is declared after the processor and
    // destroyed before it.
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapGui> gui; // goes before the processor, with any editor it shows
    const clap_host_params_t* hostParams = nullptr;
    TransportPlayHead playHead;
    juce::MidiBuffer midi;
    // Atomic because queue reads it on whichever thread reports a change, while activate and
    // deactivate write it.
    std::atomic<bool> active { false };

    static constexpr int outgoingCapacity = 1024;
    // The framework's fifo keeps one slot free to tell full from empty, so 1023 changes can wait
    // at once.
    juce::AbstractFifo outgoingFifo { outgoingCapacity };
    std::array<OutgoingChange, outgoingCapacity> outgoing {};

    // The extensions' tables, defined below, where the class is complete.
    static const clap_plugin_audio_ports_t audioPorts;
    static const clap_plugin_latency_t latency;
    static const clap_plugin_tail_t tail;
    static const clap_plugin_params_t params;
    static const clap_plugin_state_t state;
};

const clap_plugin_audio_ports_t Instance::audioPorts {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    { return portInfo (index, isInput, info); },
};
// A negative latency is raised to 0 first, as the cast to unsigned would make it a huge one.
const clap_plugin_latency_t Instance::latency {
    [] (const clap_plugin_t* p) -> uint32_t
    { return static_cast<uint32_t> (std::max (0, of (p).processor->getLatencySamples())); },
};
const clap_plugin_tail_t Instance::tail { [] (const clap_plugin_t* p) { return of (p).tailSamples(); } };
// Null pointers for results are refused here or in the methods called. The parameter table exists
// only after init, so the host must have run that first.
const clap_plugin_params_t Instance::params {
    [] (const clap_plugin_t* p) { return of (p).parameters->count(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && of (p).parameters->info (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    {
        auto* parameter = of (p).parameters->find (id);

        if (parameter == nullptr || value == nullptr)
            return false;

        *value = ClapParameters::plainOf (*parameter, parameter->getValue());
        return true;
    },
    [] (const clap_plugin_t* p, clap_id id, double value, char* text, uint32_t size)
    { return of (p).valueToText (id, value, text, size); },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
    { return of (p).textToValue (id, text, value); },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    { of (p).flush (in, out); },
};
// Null streams are refused here, so save and load use theirs without a check.
const clap_plugin_state_t Instance::state {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && of (p).save (stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && of (p).load (stream); },
};
} // namespace

// The host owns the result and frees it through the table's destroy. The processor is not made
// yet: that waits for init. The identity's restoreState and setModulation may be null, as the
// instance tests for both, but nothing works without the three checked here.
const clap_plugin_t* createPlugin (const clap_host_t* host, const PluginIdentity& identity)
{
    if (host == nullptr || identity.descriptor == nullptr || identity.createProcessor == nullptr)
        return nullptr;

    try
    {
        return (new Instance (host, identity))->clapPlugin();
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace clap_layer
