#pragma once

#include "clap/ext/gui.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace clap_layer
{
/** The processor's editor embedded in a host's window (clap.gui): the same editor as every other
    format's (createEditor), sized within its own constrainer's limits and aspect. Embedded only,
    in the window API of the platform (ClapGuiPlatform.h). Every call is on the host's main thread;
    where the framework's messages run on the module's own thread, a call holds that thread while
    it touches the editor.
*/
class ClapGui final
{
public:
    ClapGui (juce::AudioProcessor& processor, const clap_host_t& host);
    ~ClapGui();

    ClapGui (const ClapGui&) = delete;
    ClapGui& operator= (const ClapGui&) = delete;

    // Whether the processor has an editor to show at all.
    bool isAvailable() const noexcept;

    // The extension's table, for a plug-in whose gui the lookup finds.
    template <ClapGui& (*guiOf) (const clap_plugin_t*)>
    static const clap_plugin_gui_t* extension() noexcept;

    bool isApiSupported (const char* api, bool isFloating) const noexcept;
    bool preferredApi (const char** api, bool* isFloating) const noexcept;
    bool create (const char* api, bool isFloating) noexcept;
    void destroy() noexcept;
    bool setScale (double scale) noexcept;
    bool getSize (uint32_t* width, uint32_t* height) const noexcept;
    bool canResize() const noexcept;
    bool resizeHints (clap_gui_resize_hints_t* hints) const noexcept;
    bool adjustSize (uint32_t* width, uint32_t* height) const noexcept;
    bool setSize (uint32_t width, uint32_t height) noexcept;
    bool setParent (const clap_window_t* window) noexcept;
    bool setVisible (bool shouldBeVisible) noexcept;

private:
    class Window;

    // Asks the host to take a size the editor gave itself (its corner): false when it refuses.
    bool hostTakesSize (uint32_t width, uint32_t height) const noexcept;

    juce::AudioProcessor& processor;
    const clap_host_t& host;
    const clap_host_gui_t* hostGui = nullptr;
    double hostScale = 1.0;
    std::unique_ptr<Window> window;
};

template <ClapGui& (*guiOf) (const clap_plugin_t*)>
const clap_plugin_gui_t* ClapGui::extension() noexcept
{
    static const clap_plugin_gui_t table {
        [] (const clap_plugin_t* p, const char* api, bool floating)
        { return guiOf (p).isApiSupported (api, floating); },
        [] (const clap_plugin_t* p, const char** api, bool* floating)
        { return guiOf (p).preferredApi (api, floating); },
        [] (const clap_plugin_t* p, const char* api, bool floating) { return guiOf (p).create (api, floating); },
        [] (const clap_plugin_t* p) { guiOf (p).destroy(); },
        [] (const clap_plugin_t* p, double scale) { return guiOf (p).setScale (scale); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return guiOf (p).getSize (w, h); },
        [] (const clap_plugin_t* p) { return guiOf (p).canResize(); },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return guiOf (p).resizeHints (hints); },
        [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return guiOf (p).adjustSize (w, h); },
        [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return guiOf (p).setSize (w, h); },
        [] (const clap_plugin_t* p, const clap_window_t* parent) { return guiOf (p).setParent (parent); },
        // Embedded only: there is no floating window to keep above another or to give a title.
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return guiOf (p).setVisible (true); },
        [] (const clap_plugin_t* p) { return guiOf (p).setVisible (false); },
    };
    return &table;
}
} // namespace clap_layer
