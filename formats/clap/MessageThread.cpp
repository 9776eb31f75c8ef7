// Linux: the framework's messages on a thread of the module's own, as the framework's VST3
// wrapper runs them on Linux.

#include "formats/clap/MessageThread.h"

#include "common/JuceCompat.h"

#include <juce_events/juce_events.h>

namespace clap_layer
{
class MessageThread::Loop final : private juce::Thread
{
public:
    Loop() :
        juce::Thread ("KelmsfoldDelays CLAP message thread")
    {
    }

    ~Loop() override { stop(); }

    Loop (const Loop&) = delete;
    Loop& operator= (const Loop&) = delete;

    void start()
    {
        if (isThreadRunning())
            return;

        started.reset();
        startThread (juce::Thread::Priority::high);
        // The instance is made only once the thread has taken over the message manager.
        started.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        while (! threadShouldExit())
            if (! JuceCompat::dispatchNextMessageOnSystemQueue())
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent started;
};

MessageThread::MessageThread() :
    loop (std::make_unique<Loop>())
{
    start();
}

MessageThread::~MessageThread()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
    stop();
}

bool MessageThread::hostLoopDispatchesMessages() noexcept { return false; }

void MessageThread::start() { loop->start(); }

void MessageThread::stop() { loop->stop(); }
} // namespace clap_layer
