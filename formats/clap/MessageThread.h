#pragma once

#include <memory>

namespace clap_layer
{
/** Where the framework's messages run when no host timer drives them: the platform's answer, one
    file for each (MessageThread.cpp, MessageThreadWin32.cpp), chosen by the build.

    On Linux a CLAP host calls the plug-in on its main thread but runs no loop of the framework's,
    and the framework's timers, asynchronous updates and windows need one. As the framework's
    VST3 wrapper does on Linux, one thread of the module's own dispatches the framework's messages
    for every instance; while a host drives the loop itself (HostDrivenMessageLoop), that thread
    is stopped.

    On Windows the host's main thread runs a Win32 message loop, and the framework posts its
    messages to a hidden window made on the thread that set the framework up: the host's main
    thread, where the plug-in is made. The host's loop then dispatches them, as it does for the
    framework's VST3 wrapper on Windows, which has no thread of its own either; the message manager
    belongs to that thread, so the editor's window, made there too, is a child of the host's on
    the thread that owns the host's. No thread, and no timer: a timer that pumped the framework's
    queue would pump the host's own (one queue per thread on Windows).

    Shared by every instance in the module (juce::SharedResourcePointer), it ends with the last.
*/
class MessageThread final
{
public:
    MessageThread();
    ~MessageThread();

    MessageThread (const MessageThread&) = delete;
    MessageThread& operator= (const MessageThread&) = delete;

    // Whether the host's own message loop runs the framework's messages, with no help from a
    // thread or a timer of the host's.
    static bool hostLoopDispatchesMessages() noexcept;

    // Takes over the message manager, returning once it has; gives it up, leaving it to whichever
    // thread takes it next. Call on the host's main thread.
    void start();
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> loop;
};
} // namespace clap_layer
