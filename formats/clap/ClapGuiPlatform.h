#pragma once

#include "clap/ext/gui.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What differs between the window systems the editor embeds in: one file for each (ClapGuiX11.cpp,
// ClapGuiWin32.cpp), chosen by the build.
namespace clap_layer::gui_platform
{
// The one window API the editor embeds in here (CLAP_WINDOW_API_X11 or CLAP_WINDOW_API_WIN32).
const char* windowApi() noexcept;

// Whether the host's scale (set_scale) is applied: on Win32 the host knows the monitor's; on X11
// the framework reads the display's scale itself, and CLAP then has the call ignored.
bool takesHostScale() noexcept;

// Puts the component's window inside the host's, as the framework's own wrappers embed editors.
void embed (juce::Component& component, const clap_window_t& parent);
} // namespace clap_layer::gui_platform
