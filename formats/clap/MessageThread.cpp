#include "formats/clap/MessageThread.h"

#include "common/JuceCompat.h"

namespace clap_layer
{
MessageThread::MessageThread() :
    juce::Thread ("KelmsfoldDelays CLAP message thread")
{
    start();
}

MessageThread::~MessageThread()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
    stop();
}

void MessageThread::start()
{
    if (isThreadRunning())
        return;

    started.reset();
    startThread (juce::Thread::Priority::high);
    // The instance is made only once the thread has taken over the message manager.
    started.wait (10000);
}

void MessageThread::stop()
{
    signalThreadShouldExit();
    stopThread (-1);
}

void MessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    started.signal();

    while (! threadShouldExit())
        if (! JuceCompat::dispatchNextMessageOnSystemQueue())
            juce::Thread::sleep (1);
}
} // namespace clap_layer
