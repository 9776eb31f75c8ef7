#include "formats/clap/HostDrivenMessageLoop.h"

#include "common/JuceCompat.h"

namespace clap_layer
{
namespace
{
// 60 Hz: the editor's own animation runs no faster, and CLAP asks hosts to allow 30 Hz at least.
constexpr uint32_t timerPeriodMs = 16;

// A message that posts another each time it runs would otherwise hold the host's main thread
// for ever; what is left waits for the next tick.
constexpr int maxMessagesPerTick = 1000;

// How many instances in the module are driven by their host (main thread only).
int hostDrivenInstances = 0;
} // namespace

void HostDrivenMessageLoop::attach (const clap_host_t& hostToUse) noexcept
{
    // Where the host's own loop dispatches the framework's messages (Windows), a timer would only
    // pump the host's queue from inside the host's loop.
    if (isDrivenByHost() || MessageThread::hostLoopDispatchesMessages())
        return;

    host = &hostToUse;
    timers = static_cast<const clap_host_timer_support_t*> (
        host->get_extension != nullptr ? host->get_extension (host, CLAP_EXT_TIMER_SUPPORT) : nullptr);

    if (timers == nullptr || timers->register_timer == nullptr || timers->unregister_timer == nullptr)
        return;

    clap_id id = CLAP_INVALID_ID;

    if (! timers->register_timer (host, timerPeriodMs, &id) || id == CLAP_INVALID_ID)
        return;

    timerId = id;

    if (hostDrivenInstances++ == 0)
    {
        thread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
}

HostDrivenMessageLoop::~HostDrivenMessageLoop()
{
    if (! isDrivenByHost())
        return;

    timers->unregister_timer (host, timerId);

    // Instances still in the module, driven by no host, need their thread back.
    if (--hostDrivenInstances == 0)
        thread->start();
}

void HostDrivenMessageLoop::onTimer (clap_id id) noexcept
{
    if (id != timerId || ! isDrivenByHost())
        return;

    try
    {
        for (int i = 0; i < maxMessagesPerTick && JuceCompat::dispatchNextMessageOnSystemQueue(); ++i)
        {
        }
    }
    catch (...)
    {
        // Nothing thrown by a message may reach the host.
    }
}
} // namespace clap_layer
