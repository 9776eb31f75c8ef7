#include "editor/ParameterKnob.h"

#include <functional>

void ParameterKnob::resetToDefault()
{
    if (! isDoubleClickReturnEnabled())
        return;

    const auto defaultValue = getDoubleClickReturnValue();

    if (std::equal_to<double>() (getValue(), defaultValue))
        return;

    // The attachment opens the host's gesture when a drag starts and closes it when it stops.
    const ScopedDragNotification gesture (*this);
    setValue (defaultValue, juce::sendNotificationSync);
}

void ParameterKnob::mouseDown (const juce::MouseEvent& e)
{
    press = Press::none;
    pressEvent.reset();

    if (! isEnabled())
        return;

    if (e.mods.isPopupMenu())
    {
        if (onMenuRequest != nullptr)
            onMenuRequest();

        return;
    }

    if (e.mods.withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::altModifier))
    {
        resetToDefault();
        return;
    }

    // The slider hears of the press only when the mouse moves: it opens the host's gesture as
    // soon as it hears of it, and a click that turns nothing should not reach the host.
    press = Press::waiting;
    pressEvent.emplace (e);
    steeredPosition = lastMousePosition = e.position;
}

void ParameterKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (press == Press::none || ! isEnabled())
        return;

    const auto movement = e.position - lastMousePosition;
    lastMousePosition = e.position;
    steeredPosition += e.mods.isShiftDown() ? movement / static_cast<float> (fineDragDivisor) : movement;

    if (press == Press::waiting)
    {
        if (steeredPosition == pressEvent->position)
            return;

        press = Press::dragging;
        Slider::mouseDown (*pressEvent);
    }

    Slider::mouseDrag (e.withNewPosition (steeredPosition));
}

void ParameterKnob::mouseUp (const juce::MouseEvent& e)
{
    if (press == Press::dragging)
        Slider::mouseUp (e);

    press = Press::none;
    pressEvent.reset();
}

void ParameterKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || ! isEnabled())
        return;

    // The second press of the double-click ends here: moving on does not turn the knob away from
    // its default until the button is pressed again.
    press = Press::none;
    pressEvent.reset();
    resetToDefault();
}
