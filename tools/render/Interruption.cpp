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
BOOL WINAPI onConsoleEvent (DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;

    interrupted = true;
    return TRUE;
}
#else
void onSignal (int) { interrupted = true; }

void handle (int signalNumber, void (*handler) (int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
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
    handle (SIGXFSZ, SIG_IGN);
#endif
}

bool interruptionRequested() { return interrupted.load(); }
} // namespace kelmsfold::render
