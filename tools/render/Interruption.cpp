#include "tools/render/Interruption.h"

#include "tools/render/output/UnfinishedFiles.h"

#include <atomic>

#if defined(_WIN32)
# include <windows.h>
#else
# include <csignal>
# include <unistd.h>
#endif

namespace kelmsfold::render
{
namespace
{
std::atomic<bool> interrupted { false };
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)
// The first Ctrl-C or Ctrl-Break asks the render to stop. A second one, when a plug-in hangs and
// the render never gets to look, removes the unfinished files and leaves the rest to Windows,
// which ends the process. The handler runs on a thread of its own; the hidden files are open with
// FILE_SHARE_DELETE, so they are marked for deletion and go as the process closes them.
BOOL WINAPI onConsoleEvent (DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;

    if (! interrupted.exchange (true))
        return TRUE;

    removeUnfinishedFiles();
    return FALSE;
}
#else
// The first signal of any kind caught only asks the render to stop at its next block. A second
// one, of the same kind or another, is for a plug-in that hangs: it removes the unfinished files
// and ends the process at once, by the signal's own default action, so that the caller sees the
// signal as it would without this handler. Only async-signal-safe calls from here: unlink,
// sigaction, raise, _exit.
void onSignal (int signalNumber)
{
    if (! interrupted.exchange (true))
        return;

    removeUnfinishedFiles();

    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    sigaction (signalNumber, &byDefault, nullptr);
    raise (signalNumber);
    _exit (128 + signalNumber); // should the signal not end the process
}

// A system call that the first signal interrupts carries on (SA_RESTART) rather than failing: the
// render stops at its next block. SA_NODEFER leaves the signal unblocked in its own handler, so
// that the second one's raise ends the process there and then.
// A signal that the caller ignores stays ignored: nohup ignores SIGHUP so that the render outlives
// the terminal, and a shell ignores SIGINT for the jobs a script starts with &.
void handle (int signalNumber, void (*handler) (int))
{
    struct sigaction inherited = {};

    if (sigaction (signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
        return;

    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = handler == SIG_IGN ? 0 : static_cast<int> (SA_RESTART | SA_NODEFER);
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
    handle (SIGINT, onSignal);
    handle (SIGTERM, onSignal);
    handle (SIGHUP, onSignal); // the terminal closed
    handle (SIGXFSZ, SIG_IGN);
#endif
}

bool interruptionRequested() { return interrupted.load(); }
} // namespace kelmsfold::render
