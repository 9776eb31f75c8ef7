#pragma once

#include "formats/clap/MessageThread.h"

#include "clap/ext/timer-support.h"

#include <juce_events/juce_events.h>

namespace clap_layer
{
/** Where one instance's framework messages are dispatched: on the host's main thread, from a
    timer of the host's (clap.timer-support), where the host offers one, so that the editor's
    window lives on the thread the host calls it on; otherwise on the module's MessageThread, as
    before any host was asked. As the framework's host-driven loop (its LV2 wrapper's) does, the
    thread is stopped while any instance in the module is driven by its host, and started again
    when the last of them goes. Where the host's own loop dispatches the framework's messages
    (Windows, MessageThread.h), no timer is asked for. Every call is on the host's main thread.
*/
class HostDrivenMessageLoop final
{
public:
    HostDrivenMessageLoop() = default;
    ~HostDrivenMessageLoop();

    HostDrivenMessageLoop (const HostDrivenMessageLoop&) = delete;
    HostDrivenMessageLoop& operator= (const HostDrivenMessageLoop&) = delete;

    // From the plug-in's init, the first call in which CLAP lets it ask the host for anything.
    void attach (const clap_host_t& host) noexcept;

    bool isDrivenByHost() const noexcept { return timerId != CLAP_INVALID_ID; }

    // The host's timer: dispatches what is waiting (the framework's X events among it).
    void onTimer (clap_id id) noexcept;

    // The plug-in's timer extension, for a plug-in whose loop the lookup finds.
    template <HostDrivenMessageLoop& (*loopOf) (const clap_plugin_t*)>
    static const clap_plugin_timer_support_t* timerExtension() noexcept
    {
        static const clap_plugin_timer_support_t table { [] (const clap_plugin_t* p, clap_id id)
                                                         { loopOf (p).onTimer (id); } };
        return &table;
    }

private:
    // Running from construction: the framework's objects made before attach need a loop.
    juce::SharedResourcePointer<MessageThread> thread;
    const clap_host_t* host = nullptr;
    const clap_host_timer_support_t* timers = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
};
} // namespace clap_layer
