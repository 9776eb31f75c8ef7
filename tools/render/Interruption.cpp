#include "tools/render/Interruption.h"

#include <atomic>

#if defined(_WIN32)
# include <windows.h>
#else
# include <csignal>
#endif

namespace kelmsfold::render
{
namespace
{
std::atomic<bool> interrupted { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)
// The first Ctrl-C or Ctrl-Break asks the render to stop; a second one, when a plug-in hangs and
// the render never gets to look, is left to Windows, which ends the process.
BOOL WINAPI onConsoleEvent (DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;

    return interrupted.exchange (true) ? FALSE : TRUE;
}
#else
void onSignal (int) { interrupted = true; }

// The handler is reset to the default action as it runs (SA_RESETHAND), so a second signal of the
// same kind ends the process at once, for a plug-in that hangs. A system call that the first one
// interrupts carries on (SA_RESTART) rather than failing: the render stops at its next block.
// A signal that the caller ignores stays ignored: nohup ignores SIGHUP so that the render outlives
// the terminal, and a shell ignores SIGINT for the jobs a script starts with &.
void handleOnce (int signalNumber, void (*handler) (int))
{
    struct sigaction inherited = {};

    if (sigaction (signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
        return;

    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = handler == SIG_IGN ? 0 : static_cast<int> (SA_RESETHAND | SA_RESTART);
    sigemptyset (&action.sa_mask);
    sigaction (signalNumber, &action, nullptr);
}
#endif
} // namespace

void catchInterruptions()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
#else
    handleOnce (SIGINT, onSignal);
    handleOnce (SIGTERM, onSignal);
    handleOnce (SIGHUP, onSignal); // the terminal closed
    handleOnce (SIGXFSZ, SIG_IGN);
#endif
}

bool interruptionRequested() { return interrupted.load(); }
} // namespace kelmsfold::render
