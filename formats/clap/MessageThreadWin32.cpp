// Windows: the framework's messages on the host's main thread, dispatched by the host's own
// Win32 message loop through the framework's hidden message window (MessageThread.h says why).

#include "formats/clap/MessageThread.h"

#include <juce_events/juce_events.h>

namespace clap_layer
{
// Nothing runs beside the host's loop.
class MessageThread::Loop final
{
};

MessageThread::MessageThread() { start(); }

MessageThread::~MessageThread() = default;

bool MessageThread::hostLoopDispatchesMessages() noexcept { return true; }

// The host's main thread, which makes the instance, is the framework's message thread: calls on
// it touch the editor directly, and the messages that the audio thread's changes post run there.
void MessageThread::start() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

void MessageThread::stop() {}
} // namespace clap_layer
