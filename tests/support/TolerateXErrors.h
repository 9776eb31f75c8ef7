#pragma once

#if defined(__linux__)
# include <dlfcn.h>
#endif

// What a host does before it shows a plug-in's window: own the X connection's error handler.
// JUCE sets one only in applications of its own, and a bare X server (no window manager) lacks
// atoms that JUCE's windows ask for, so Xlib's default handler would end the program.
inline void tolerateXErrors()
{
#if defined(__linux__)
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
    }
#endif
}
