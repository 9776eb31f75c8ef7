#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** A knob bound to a parameter through a slider attachment, with the handling players expect:

    - a double-click, or a click with Alt held, puts it back to the attachment's default as one
      gesture for the host (one begin, one value, one end), and not at all when it is there;
    - a drag begins the host's gesture only once the mouse moves, so a click that does not turn
      the knob tells the host nothing;
    - with Shift held a drag turns the knob ten times more finely; Ctrl (velocity mode) and the
      wheel work as the framework's slider makes them;
    - a right-click, on the knob or on its text box, asks for the context menu (onMenuRequest)
      and changes nothing.

    The slider attachment opens the host's gesture when the slider says that a drag starts and
    closes it when the drag stops; the framework's slider says so on every press, which is why a
    double-click used to reach the host as three gestures. Here the slider hears of a press only
    once it turns the knob.
*/
class ParameterKnob : public juce::Slider
{
public:
    ParameterKnob() = default;

    // How much finer a drag with Shift held turns the knob.
    static constexpr double fineDragDivisor = 10.0;

    /** Back to the default that the attachment gave the slider, as one host gesture. Does
        nothing when the knob is at its default already. */
    void resetToDefault();

    std::function<void()> onMenuRequest;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    enum class Press
    {
        none, // no button held, or a press that is no drag (a menu, a reset)
        waiting, // pressed, the mouse has not moved yet
        dragging // the slider is dragging and the host's gesture is open
    };

    Press press = Press::none;
    std::optional<juce::MouseEvent> pressEvent; // while waiting: the press, handed to the slider late

    // The position handed to the slider: the mouse's own movement, scaled down while Shift is
    // held, so that pressing or releasing Shift during a drag never makes the knob jump.
    juce::Point<float> steeredPosition;
    juce::Point<float> lastMousePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};
