#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse gestures on a control, delivered to its own handlers in the order in which the framework
// delivers a user's (a double-click's second press is followed by mouseDoubleClick before its
// release). Synchronous, so no message loop has to run.
namespace MouseGestures
{
void click (juce::Component& target, juce::ModifierKeys modifiers = {});
void rightClick (juce::Component& target);
void doubleClick (juce::Component& target);

// Presses in the middle, moves by `movement` in `steps` equal steps with the modifiers held,
// releases.
void drag (juce::Component& target, juce::Point<float> movement, juce::ModifierKeys modifiers = {}, int steps = 10);

void wheel (juce::Component& target, float deltaY, int notches);
} // namespace MouseGestures
