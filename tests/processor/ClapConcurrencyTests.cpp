// The CLAP module as a busy CLAP host drives it: its audio thread processes blocks full of value
// and modulation events while the main thread saves and loads the state, reads the parameters'
// values and texts, and opens the editor in a window of its own, sizes, shows, hides and closes
// it, so that the editor follows the parameters the audio thread changes; between activations the
// main thread sends its own events through the parameters' flush, as CLAP allows only then. Once
// with the host's timers (clap.timer-support), which run the framework's messages (the editor's
// timers, repaints and parameter listeners) on the main thread, and once without, when they run
// on the module's own message thread. Built with the thread sanitizer, any data race among them
// in the layer or the processor ends the program with a report; in every build the audio stays
// finite and bounded and every value the host reads stays in its range.
//
// The module is the built .clap, loaded as a host loads it, with its own copy of the framework.
// Without an X display the editor stays closed (the run says so).

#include "tools/host/ClapEventList.h"

#include "clap/entry.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace
{
double clapRunSeconds()
{
    const auto* text = std::getenv ("KELMSFOLD_CONCURRENCY_SECONDS");
    const auto seconds = text != nullptr ? std::atof (text) : 8.0;
    return seconds > 0.0 ? seconds : 8.0;
}

// The host: its parameters' callbacks, where the editor's changes would go, a gui that takes any
// size the editor asks for, and, where the test offers them, timers that the main thread fires.
class Host
{
public:
    explicit Host (bool offerTimers) :
        timersOffered (offerTimers)
    {
        host.host_data = this;
    }

    const clap_host_t* get() const { return &host; }

    // Fires the plug-in's timers that are due, as a host's main loop does.
    void fireDueTimers (const clap_plugin_t* plugin, const clap_plugin_timer_support_t* timers)
    {
        const auto now = std::chrono::steady_clock::now();

        for (auto& timer : registered)
            if (now >= timer.due)
            {
                timer.due = now + timer.period;
                timers->on_timer (plugin, timer.id);
                ++ticks;
            }
    }

    bool hasTimers() const { return ! registered.empty(); }
    long ticks = 0;

private:
    struct Timer
    {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    static const void* extension (const clap_host_t* h, const char* id)
    {
        static const clap_host_params_t params {
            [] (const clap_host_t*, clap_param_rescan_flags) {},
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t*) {},
        };
        static const clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t*, uint32_t, uint32_t) { return true; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*) { return false; },
            [] (const clap_host_t*, bool) {},
        };
        static const clap_host_timer_support_t timers {
            [] (const clap_host_t* self, uint32_t periodMs, clap_id* timerId)
            {
                auto& owner = of (self);
                *timerId = owner.nextTimerId++;
                owner.registered.push_back (
                    { *timerId, std::chrono::milliseconds (periodMs), std::chrono::steady_clock::now() });
                return true;
            },
            [] (const clap_host_t* self, clap_id timerId)
            {
                auto& list = of (self).registered;
                list.erase (
                    std::remove_if (list.begin(), list.end(), [timerId] (const Timer& t) { return t.id == timerId; }),
                    list.end());
                return true;
            },
        };

        if (id == nullptr)
            return nullptr;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp (id, CLAP_EXT_GUI) == 0)
            return &gui;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && of (h).timersOffered)
            return &timers;
        return nullptr;
    }

    const bool timersOffered;
    std::vector<Timer> registered;
    clap_id nextTimerId = 1;
    clap_host_t host {
        CLAP_VERSION_INIT,
        nullptr,
        "KelmsfoldConcurrencyTests",
        "",
        "",
        "1",
        extension,
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
        [] (const clap_host_t*) {},
    };
};

// The host's window on the X display, for the editor to embed in: none without a display.
class HostWindow
{
public:
    HostWindow()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        // A bare X server lacks atoms the framework's windows ask for: a host owns the handler
        // and carries on, as the module's framework expects of it.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1300, 900, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isAvailable() const { return display != nullptr; }
    clap_window_t clapWindow() const
    {
        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window;
        return parent;
    }

    // The plug-in's windows inside the host's that are on screen.
    int viewableChildren() const
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        int viewable = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            viewable +=
                XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable ? 1
                                                                                                                    : 0;
        }

        if (children != nullptr)
            XFree (children);

        return viewable;
    }

private:
    Display* display = nullptr;
    ::Window window = 0;
};

// Any parameter to any value in its range, or a modulatable one by any amount up to twice its
// range either way.
void addRandomEvents (kelmsfold::host::ClapEventList& events, const std::vector<clap_param_info_t>& infos,
                      std::mt19937& random, uint32_t frames)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto count = random() % 6;

    for (unsigned i = 0; i < count; ++i)
    {
        const auto& info = infos[random() % infos.size()];
        const auto frame = frames > 0 ? static_cast<uint32_t> (random() % frames) : 0;
        const auto span = info.max_value - info.min_value;

        if ((info.flags & CLAP_PARAM_IS_MODULATABLE) != 0 && random() % 2 == 0)
            events.add (info.id, (unit (random) * 4.0 - 2.0) * span, frame, CLAP_EVENT_PARAM_MOD);
        else
            events.add (info.id, info.min_value + unit (random) * span, frame);
    }
}

struct Module
{
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;

    ~Module()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);

        if (entry != nullptr)
            entry->deinit();

        if (handle != nullptr)
            dlclose (handle);
    }
};

std::vector<uint8_t> save (const Module& m)
{
    std::vector<uint8_t> bytes;
    const clap_ostream_t stream { &bytes,
                                  [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                                  {
                                      auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                                      out.insert (out.end(), static_cast<const uint8_t*> (data),
                                                  static_cast<const uint8_t*> (data) + size);
                                      return static_cast<int64_t> (size);
                                  } };
    EXPECT_TRUE (m.state->save (m.plugin, &stream));
    return bytes;
}

bool load (const Module& m, const std::vector<uint8_t>& bytes)
{
    struct Reader
    {
        const std::vector<uint8_t>& bytes;
        size_t at;
    } reader { bytes, 0 };
    const clap_istream_t stream { &reader,
                                  [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                                  {
                                      auto& r = *static_cast<Reader*> (s->ctx);
                                      const auto count = std::min (static_cast<size_t> (size), r.bytes.size() - r.at);
                                      std::memcpy (buffer, r.bytes.data() + r.at, count);
                                      r.at += count;
                                      return static_cast<int64_t> (count);
                                  } };
    return m.state->load (m.plugin, &stream);
}

struct AudioFigures
{
    long blocks = 0;
    long events = 0;
    long outOfBounds = 0;
};

// The audio thread of one activation: blocks of 0 to 2048 frames of noise, in place, each with
// a few events anywhere in it.
void runAudio (const Module& m, const std::vector<clap_param_info_t>& infos, unsigned seed,
               const std::atomic<bool>& stop, AudioFigures& figures)
{
    std::array<std::vector<float>, 2> channels { std::vector<float> (2048), std::vector<float> (2048) };
    std::array<float*, 2> pointers { channels[0].data(), channels[1].data() };
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    kelmsfold::host::ClapEventList events;
    int64_t steadyTime = 0;

    while (! stop.load())
    {
        const auto frames = static_cast<uint32_t> (random() % 2049);

        for (auto& channel : channels)
            std::generate_n (channel.begin(), frames, [&] { return noise (random); });

        events.clear();
        addRandomEvents (events, infos, random, frames);
        figures.events += static_cast<long> (events.get()->size (events.get()));

        clap_audio_buffer_t audio {};
        audio.data32 = pointers.data();
        audio.channel_count = 2;
        const clap_output_events_t out { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) {
                                            return true;
                                        } };
        clap_process_t process {};
        process.steady_time = steadyTime;
        process.frames_count = frames;
        process.audio_inputs = &audio;
        process.audio_outputs = &audio;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events.get();
        process.out_events = &out;
        m.plugin->process (m.plugin, &process);
        steadyTime += frames;

        // Input within +-8 after the guard, output trim at most +6 dB.
        for (const auto& channel : channels)
            figures.outOfBounds += std::count_if (channel.begin(), channel.begin() + frames,
                                                  [] (float sample) { return ! (std::abs (sample) <= 16.0f); });

        ++figures.blocks;
    }
}
// The editor's part of the main thread's work: opened, put in the host's window, sized, shown,
// then hidden and closed, while the audio thread changes the parameters it shows.
struct EditorFigures
{
    long opened = 0;
    long shownOnScreen = 0;
    long failedCalls = 0;
};

void openEditor (const Module& m, const HostWindow& window, EditorFigures& figures)
{
    const auto parent = window.clapWindow();
    uint32_t width = 1300;
    uint32_t height = 900;
    const bool opened = m.gui->create (m.plugin, CLAP_WINDOW_API_X11, false) && m.gui->set_parent (m.plugin, &parent)
        && m.gui->adjust_size (m.plugin, &width, &height) && m.gui->set_size (m.plugin, width, height)
        && m.gui->show (m.plugin);
    figures.opened += opened ? 1 : 0;
    figures.failedCalls += opened ? 0 : 1;
}

void closeEditor (const Module& m, const HostWindow& window, EditorFigures& figures)
{
    // Shown a fifth of a second: the plug-in's window is on screen inside the host's.
    figures.shownOnScreen += window.viewableChildren() == 1 ? 1 : 0;
    figures.failedCalls += m.gui->hide (m.plugin) ? 0 : 1;
    m.gui->destroy (m.plugin);
}

// With the host's timers (the framework's messages on the main thread), or without (on the
// module's own thread).
void runBusyHost (bool offerTimers)
{
    Host host (offerTimers);
    HostWindow window;

    if (! window.isAvailable())
        std::cout << "editor not opened: no X display to embed it in" << std::endl;

    Module m;
    m.handle = dlopen (KELMSFOLD_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (m.handle, nullptr) << dlerror();
    m.entry = static_cast<const clap_plugin_entry_t*> (dlsym (m.handle, "clap_entry"));
    ASSERT_NE (m.entry, nullptr);
    ASSERT_TRUE (m.entry->init (KELMSFOLD_CLAP_MODULE));
    const auto* factory = static_cast<const clap_plugin_factory_t*> (m.entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    m.plugin = factory->create_plugin (factory, host.get(), factory->get_plugin_descriptor (factory, 0)->id);
    ASSERT_NE (m.plugin, nullptr);
    ASSERT_TRUE (m.plugin->init (m.plugin));
    m.params = static_cast<const clap_plugin_params_t*> (m.plugin->get_extension (m.plugin, CLAP_EXT_PARAMS));
    m.state = static_cast<const clap_plugin_state_t*> (m.plugin->get_extension (m.plugin, CLAP_EXT_STATE));
    m.gui = static_cast<const clap_plugin_gui_t*> (m.plugin->get_extension (m.plugin, CLAP_EXT_GUI));
    m.timers =
        static_cast<const clap_plugin_timer_support_t*> (m.plugin->get_extension (m.plugin, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_TRUE (m.params != nullptr && m.state != nullptr && m.gui != nullptr && m.timers != nullptr);
    // Offered timers are taken: the plug-in's messages then run on this thread.
    ASSERT_EQ (host.hasTimers(), offerTimers);

    std::vector<clap_param_info_t> infos (m.params->count (m.plugin));

    for (uint32_t i = 0; i < infos.size(); ++i)
        ASSERT_TRUE (m.params->get_info (m.plugin, i, &infos[i]));

    ASSERT_TRUE (std::any_of (infos.begin(), infos.end(),
                              [] (const auto& info) { return (info.flags & CLAP_PARAM_IS_MODULATABLE) != 0; }));

    std::mt19937 random (7);
    AudioFigures audio;
    long stateOperations = 0;
    long reads = 0;
    long outOfRange = 0;
    long flushed = 0;
    int activations = 0;
    std::vector<uint8_t> lastSaved;
    EditorFigures editor;
    // Half the run each, with the host's timers and without.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (clapRunSeconds() / 2.0);

    while (std::chrono::steady_clock::now() < end)
    {
        ASSERT_TRUE (m.plugin->activate (m.plugin, 48000.0, 1, 2048));
        ASSERT_TRUE (m.plugin->start_processing (m.plugin));
        ++activations;
        std::atomic<bool> stop { false };
        std::thread audioThread ([&, seed = static_cast<unsigned> (random())]
                                 { runAudio (m, infos, seed, stop, audio); });

        // Every other activation, the editor is open while the audio runs.
        const bool withEditor = window.isAvailable() && activations % 2 == 1;

        if (withEditor)
            openEditor (m, window, editor);

        // A fifth of a second of the main thread's work while the audio runs.
        const auto phaseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);

        while (std::chrono::steady_clock::now() < phaseEnd)
        {
            host.fireDueTimers (m.plugin, m.timers);

            const auto saved = save (m);

            // Now and then a state from a moment ago, as a host's undo would load it.
            if (stateOperations % 4 == 0 && ! lastSaved.empty())
            {
                EXPECT_TRUE (load (m, lastSaved));
                ++stateOperations;
            }

            lastSaved = saved;
            ++stateOperations;

            for (const auto& info : infos)
            {
                double value = 0.0;
                EXPECT_TRUE (m.params->get_value (m.plugin, info.id, &value));
                outOfRange += std::isfinite (value) && value >= info.min_value && value <= info.max_value ? 0 : 1;
                std::array<char, 256> text {};
                EXPECT_TRUE (m.params->value_to_text (m.plugin, info.id, value, text.data(), text.size()));
                ++reads;
            }
        }

        if (withEditor)
            closeEditor (m, window, editor);

        stop = true;
        audioThread.join();
        m.plugin->stop_processing (m.plugin);
        m.plugin->deactivate (m.plugin);

        // Inactive: the host's own changes and modulation go through the flush, on the main thread.
        kelmsfold::host::ClapEventList events;
        addRandomEvents (events, infos, random, 0);
        flushed += static_cast<long> (events.get()->size (events.get()));
        const clap_output_events_t out { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) {
                                            return true;
                                        } };
        m.params->flush (m.plugin, events.get(), &out);
    }

    std::cout << "concurrency: CLAP " << (offerTimers ? "with" : "without") << " host timers, " << activations
              << " activations, " << audio.blocks << " blocks with " << audio.events << " events, " << flushed
              << " events flushed, " << stateOperations << " saves and loads, " << reads << " values read, "
              << editor.opened << " editors opened, " << host.ticks << " timer ticks" << std::endl;

    EXPECT_GT (audio.blocks, 0);
    EXPECT_GT (audio.events, 0);
    EXPECT_GT (stateOperations, 0);
    EXPECT_EQ (audio.outOfBounds, 0);
    EXPECT_EQ (outOfRange, 0);
    EXPECT_EQ (editor.failedCalls, 0);
    EXPECT_EQ (editor.shownOnScreen, editor.opened);

    if (window.isAvailable())
    {
        EXPECT_GT (editor.opened, 1);
    }
}

} // namespace

TEST (Concurrency, ClapEventsStateParametersAndEditorWithHostTimers) { runBusyHost (true); }

TEST (Concurrency, ClapEventsStateParametersAndEditorWithoutHostTimers) { runBusyHost (false); }
