// The editor inside an X11 host: its window becomes a child of the host's, as the framework's
// VST3 and LV2 wrappers embed theirs (a desktop component with the host's window as its native
// parent).

#include "formats/clap/ClapGuiPlatform.h"

namespace clap_layer::gui_platform
{
const char* windowApi() noexcept { return CLAP_WINDOW_API_X11; }

bool takesHostScale() noexcept { return false; }

void embed (juce::Component& component, const clap_window_t& parent)
{
    // The framework's X11 layer takes the window ID as its native parent handle.
    component.addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (parent.x11)));
}
} // namespace clap_layer::gui_platform
