#pragma once

#include <cstdlib>

/** Which X server a program may talk to.

    JUCE's X11 layer opens the display that DISPLAY names, or ":0.0" when DISPLAY is unset or
    empty; so does the copy of that layer inside every JUCE plug-in, whose message thread opens it
    as soon as the plug-in's module loads, window or not. Once connected, a program lives only as
    long as that server: when it goes away, Xlib ends the process ("X connection to :0.0 broken").
    Only the environment reaches every copy of JUCE in a process (ours and each hosted plug-in's),
    so these set DISPLAY, and must run first in main, before any thread or plug-in exists.
    JUCE's own code stays as it is; on Windows there is no X and they do nothing.
*/
namespace kelmsfold
{
// A display name that Xlib cannot parse (a display number must follow the ':'): opening it fails
// at once, before any connection is tried, and JUCE then runs without a display.
inline constexpr const char* unopenableXDisplay = ":none";

/** For programs that show no window (a render, pictures drawn into images, a test of a hosted
    plug-in): no X connection at all, even when DISPLAY names a display. Nothing they do needs
    one, and a render started over ssh, say, must not end with the desktop session whose display
    the plug-in happened to open.
*/
inline void withholdXDisplay()
{
#if defined(__linux__) || defined(__FreeBSD__)
    setenv ("DISPLAY", unopenableXDisplay, 1);
#endif
}

/** For programs that show windows: the display that DISPLAY names, and none when it names none,
    rather than JUCE's ":0.0", which is whoever's screen that happens to be.
*/
inline void withholdXDisplayUnlessGiven()
{
#if defined(__linux__) || defined(__FreeBSD__)
    const char* given = std::getenv ("DISPLAY");

    if (given == nullptr || *given == '\0')
        withholdXDisplay();
#endif
}
} // namespace kelmsfold
