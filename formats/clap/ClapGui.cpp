#include "formats/clap/ClapGui.h"

#include "formats/clap/ClapGuiPlatform.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace clap_layer
{
namespace
{
// Runs a call that touches the framework's windows on its message thread: the host's main thread
// itself where the host drives the loop, otherwise while the module's message thread is held.
template <typename Function>
auto onMessageThread (Function&& function) -> decltype (function())
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return function();

    const juce::MessageManagerLock lock;
    return function();
}

// No editor is larger than this on either side; a host's size beyond it is taken as it.
constexpr int largestSide = 1 << 15;

int toInt (uint32_t value) noexcept { return static_cast<int> (std::min<uint32_t> (value, largestSide)); }

uint32_t toSize (double value) noexcept
{
    return static_cast<uint32_t> (std::max (0, juce::roundToInt (std::min (value, double { largestSide }))));
}
} // namespace

// The editor inside a component of the layer's own, which goes into the host's window: its size is
// the editor's as the host's scale draws it, and it tells the host when the editor resizes itself
// (its corner), as the framework's VST3 wrapper's holder of the editor does.
class ClapGui::Window final : public juce::Component
{
public:
    Window (ClapGui& ownerToUse, std::unique_ptr<juce::AudioProcessorEditor> editorToShow) :
        owner (ownerToUse),
        editor (std::move (editorToShow))
    {
        const juce::ScopedValueSetter<bool> settingUp (resizingForHost, true);
        setOpaque (true);
        addAndMakeVisible (*editor);
        fitToEditor();
    }

    ~Window() override
    {
        // Before the window goes: the editor detaches from the processor while its parent lives.
        removeChildComponent (editor.get());
        editor.reset();
    }

    Window (const Window&) = delete;
    Window& operator= (const Window&) = delete;

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    void setScale (double scale)
    {
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        editor->setScaleFactor (static_cast<float> (scale));
        fitToEditor();
    }

    // The nearest size of the editor's own to the host's (in the host's pixels), within the
    // editor's limits and aspect; the host's pixels are the editor's times the scale.
    juce::Rectangle<int> nearestEditorSize (uint32_t width, uint32_t height, double scale) const
    {
        juce::Rectangle<int> wanted (toInt (toSize (toInt (width) / scale)), toInt (toSize (toInt (height) / scale)));

        if (auto* constrainer = editor->getConstrainer())
            constrainer->checkBounds (wanted, editor->getLocalBounds(), { 0, 0, largestSide, largestSide }, false,
                                      false, true, true);

        return wanted.withZeroOrigin();
    }

    void setEditorSize (juce::Rectangle<int> size)
    {
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        editor->setSize (size.getWidth(), size.getHeight());
        lastAgreedEditorSize = editor->getLocalBounds();
    }

private:
    void childBoundsChanged (juce::Component*) override
    {
        const auto previous = getBounds();
        fitToEditor();

        if (resizingForHost || getBounds() == previous)
            return;

        // The editor resized itself: the host's window follows, or the editor goes back.
        if (! owner.hostTakesSize (static_cast<uint32_t> (getWidth()), static_cast<uint32_t> (getHeight())))
        {
            setEditorSize (lastAgreedEditorSize);
            return;
        }

        lastAgreedEditorSize = editor->getLocalBounds();
    }

    void fitToEditor()
    {
        const auto bounds = editor->getBoundsInParent();
        editor->setTopLeftPosition (0, 0);
        setSize (bounds.getWidth(), bounds.getHeight());
    }

    ClapGui& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
    // The editor's size as the host last knew it, to go back to when the host refuses another.
    juce::Rectangle<int> lastAgreedEditorSize = editor->getLocalBounds();
};

ClapGui::ClapGui (juce::AudioProcessor& processorToShow, const clap_host_t& hostToUse) :
    processor (processorToShow),
    host (hostToUse)
{
    if (host.get_extension != nullptr)
        hostGui = static_cast<const clap_host_gui_t*> (host.get_extension (&host, CLAP_EXT_GUI));
}

ClapGui::~ClapGui() { destroy(); }

bool ClapGui::isAvailable() const noexcept { return processor.hasEditor(); }

bool ClapGui::hostTakesSize (uint32_t width, uint32_t height) const noexcept
{
    return hostGui != nullptr && hostGui->request_resize != nullptr && hostGui->request_resize (&host, width, height);
}

bool ClapGui::isApiSupported (const char* api, bool isFloating) const noexcept
{
    return ! isFloating && api != nullptr && std::strcmp (api, gui_platform::windowApi()) == 0 && isAvailable();
}

bool ClapGui::preferredApi (const char** api, bool* isFloating) const noexcept
{
    if (api == nullptr || isFloating == nullptr || ! isAvailable())
        return false;

    *api = gui_platform::windowApi();
    *isFloating = false;
    return true;
}

bool ClapGui::create (const char* api, bool isFloating) noexcept
{
    if (window != nullptr || ! isApiSupported (api, isFloating))
        return false;

    try
    {
        return onMessageThread (
            [this]
            {
                // One editor per processor: another host window showing one already keeps it.
                if (processor.getActiveEditor() != nullptr)
                    return false;

                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

                if (editor == nullptr)
                    return false;

                window = std::make_unique<Window> (*this, std::move (editor));

                if (! std::equal_to<double>() (hostScale, 1.0))
                    window->setScale (hostScale);

                return true;
            });
    }
    catch (...)
    {
        window.reset();
        return false;
    }
}

void ClapGui::destroy() noexcept
{
    if (window == nullptr)
        return;

    try
    {
        onMessageThread ([this] { window.reset(); });
    }
    catch (...)
    {
    }
}

bool ClapGui::setScale (double scale) noexcept
{
    if (! gui_platform::takesHostScale() || ! std::isfinite (scale) || scale < 0.25 || scale > 8.0)
        return false;

    hostScale = scale;

    try
    {
        if (window != nullptr)
            onMessageThread ([this] { window->setScale (hostScale); });

        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::getSize (uint32_t* width, uint32_t* height) const noexcept
{
    if (window == nullptr || width == nullptr || height == nullptr)
        return false;

    // Holding the module's message thread allocates; like every other call here, a failure is a
    // refusal, not an exception through the host.
    try
    {
        return onMessageThread (
            [&]
            {
                *width = static_cast<uint32_t> (window->getWidth());
                *height = static_cast<uint32_t> (window->getHeight());
                return true;
            });
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::canResize() const noexcept
{
    try
    {
        return window != nullptr && onMessageThread ([this] { return window->getEditor().isResizable(); });
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::resizeHints (clap_gui_resize_hints_t* hints) const noexcept
{
    if (window == nullptr || hints == nullptr || ! canResize())
        return false;

    try
    {
        return onMessageThread (
            [&]
            {
                const auto* constrainer = window->getEditor().getConstrainer();
                const auto ratio = constrainer != nullptr ? constrainer->getFixedAspectRatio() : 0.0;
                const auto between = [] (int low, int high) { return low < high; };
                *hints = {};
                hints->can_resize_horizontally =
                    constrainer == nullptr || between (constrainer->getMinimumWidth(), constrainer->getMaximumWidth());
                hints->can_resize_vertically = constrainer == nullptr
                    || between (constrainer->getMinimumHeight(), constrainer->getMaximumHeight());

                // CLAP gives the aspect as a pair of whole numbers.
                if (ratio > 0.0 && hints->can_resize_horizontally && hints->can_resize_vertically)
                {
                    hints->preserve_aspect_ratio = true;
                    hints->aspect_ratio_width = toSize (ratio * 10000.0);
                    hints->aspect_ratio_height = 10000;
                }

                return true;
            });
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::adjustSize (uint32_t* width, uint32_t* height) const noexcept
{
    if (window == nullptr || width == nullptr || height == nullptr || ! canResize())
        return false;

    try
    {
        return onMessageThread (
            [&]
            {
                const auto size = window->nearestEditorSize (*width, *height, hostScale);
                *width = toSize (size.getWidth() * hostScale);
                *height = toSize (size.getHeight() * hostScale);
                return true;
            });
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::setSize (uint32_t width, uint32_t height) noexcept
{
    if (window == nullptr)
        return false;

    try
    {
        return onMessageThread (
            [&]
            {
                if (width == static_cast<uint32_t> (window->getWidth())
                    && height == static_cast<uint32_t> (window->getHeight()))
                    return true;

                // A size the editor cannot take is refused whole (adjust_size says which it can).
                const auto size = window->nearestEditorSize (width, height, hostScale);

                if (! window->getEditor().isResizable() || toSize (size.getWidth() * hostScale) != width
                    || toSize (size.getHeight() * hostScale) != height)
                    return false;

                window->setEditorSize (size);
                return true;
            });
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::setParent (const clap_window_t* parent) noexcept
{
    if (window == nullptr || parent == nullptr || parent->api == nullptr
        || std::strcmp (parent->api, gui_platform::windowApi()) != 0)
        return false;

    try
    {
        onMessageThread ([&] { gui_platform::embed (*window, *parent); });
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool ClapGui::setVisible (bool shouldBeVisible) noexcept
{
    if (window == nullptr)
        return false;

    try
    {
        onMessageThread ([&] { window->setVisible (shouldBeVisible); });
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace clap_layer
