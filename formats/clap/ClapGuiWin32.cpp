// The editor inside a Win32 host: its window becomes a child of the host's HWND, as the
// framework's VST3 wrapper embeds its editor.

#include "formats/clap/ClapGuiPlatform.h"

namespace clap_layer::gui_platform
{
const char* windowApi() noexcept { return CLAP_WINDOW_API_WIN32; }

// Win32 sizes are physical pixels, and the host knows the monitor the window is on.
bool takesHostScale() noexcept { return true; }

void embed (juce::Component& component, const clap_window_t& parent) { component.addToDesktop (0, parent.win32); }
} // namespace clap_layer::gui_platform
