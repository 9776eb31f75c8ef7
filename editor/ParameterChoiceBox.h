#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A combo box of the window whose right-click asks for the context menu (onMenuRequest); the
    left button opens its list of items as any combo box does. The framework's combo box already
    ignores a right-click, on the box and on its text.
*/
class ParameterChoiceBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::function<void()> onMenuRequest;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
        {
            juce::ComboBox::mouseDown (e);
            return;
        }

        if (onMenuRequest != nullptr)
            onMenuRequest();
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterChoiceBox)
};
