#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

/** A text button of the window whose right-click asks for the context menu (onMenuRequest)
    instead of clicking it: a switch looked at for a menu must not change the sound. The left
    button, the keyboard and screen readers click it as any button.
*/
class ParameterButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> onMenuRequest;

    void mouseDown (const juce::MouseEvent& e) override
    {
        pressIsForMenu = e.mods.isPopupMenu();

        if (! pressIsForMenu)
        {
            juce::TextButton::mouseDown (e);
            return;
        }

        if (onMenuRequest != nullptr)
            onMenuRequest();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! pressIsForMenu)
            juce::TextButton::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // The button never went down for a menu press, so releasing it cannot click it either;
        // the framework's own handling still tidies the hover state.
        if (! std::exchange (pressIsForMenu, false))
            juce::TextButton::mouseUp (e);
    }

private:
    bool pressIsForMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterButton)
};
