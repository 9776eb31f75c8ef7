#pragma once

#include <juce_events/juce_events.h>

namespace clap_layer
{
/** The framework's message loop, on a thread of the plug-in's own.

    A CLAP host calls the plug-in on its main thread but runs no loop of the framework's, and the
    framework's timers, asynchronous updates and windows need one. As the framework's VST3 wrapper
    does on Linux, one thread dispatches the framework's messages for every instance in the
    module; it is shared (juce::SharedResourcePointer) and ends with the last instance. While a
    host drives the loop itself (HostDrivenMessageLoop), the thread is stopped.
*/
class MessageThread final : private juce::Thread
{
public:
    MessageThread();
    ~MessageThread() override;

    // Starts the thread, returning once it has taken over the message manager; stops it, leaving
    // the message manager to whichever thread takes it next. Call on the host's main thread.
    void start();
    void stop();

private:
    void run() override;

    juce::WaitableEvent started;
};
} // namespace clap_layer
