#include "tests/editor/MouseGestures.h"

namespace
{
juce::MouseEvent eventOn (juce::Component& target, juce::Point<float> position, juce::ModifierKeys modifiers,
                          int clicks, juce::Point<float> downPosition, bool dragged, int laterByMs = 0)
{
    // The slider takes two wheel events of the same time for one, as some systems repeat them.
    const auto now = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds (laterByMs);
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             downPosition,
             now,
             clicks,
             dragged };
}

juce::Point<float> middleOf (const juce::Component& target) { return target.getLocalBounds().getCentre().toFloat(); }

void press (juce::Component& target, juce::ModifierKeys keys, juce::ModifierKeys::Flags button, int clicks)
{
    const auto at = middleOf (target);
    const auto down = eventOn (target, at, keys.withFlags (button), clicks, at, false);
    target.mouseDown (down);

    if (clicks == 2)
        target.mouseDoubleClick (down);

    target.mouseUp (eventOn (target, at, keys.withFlags (button), clicks, at, false));
}
} // namespace

namespace MouseGestures
{
void click (juce::Component& target, juce::ModifierKeys modifiers)
{
    press (target, modifiers, juce::ModifierKeys::leftButtonModifier, 1);
}

void rightClick (juce::Component& target) { press (target, {}, juce::ModifierKeys::rightButtonModifier, 1); }

void doubleClick (juce::Component& target)
{
    press (target, {}, juce::ModifierKeys::leftButtonModifier, 1);
    press (target, {}, juce::ModifierKeys::leftButtonModifier, 2);
}

void drag (juce::Component& target, juce::Point<float> movement, juce::ModifierKeys modifiers, int steps)
{
    const auto start = middleOf (target);
    const auto held = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (eventOn (target, start, held, 1, start, false));

    for (int step = 1; step <= steps; ++step)
        target.mouseDrag (eventOn (target, start + movement * (static_cast<float> (step) / static_cast<float> (steps)),
                                   held, 1, start, true));

    target.mouseUp (eventOn (target, start + movement, held, 1, start, true));
}

void wheel (juce::Component& target, float deltaY, int notches)
{
    const auto at = middleOf (target);
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;

    for (int notch = 0; notch < notches; ++notch)
        target.mouseWheelMove (eventOn (target, at, {}, 0, at, false, notch), details);
}
} // namespace MouseGestures
