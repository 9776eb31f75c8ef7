#include "editor/DelaySuiteEditor.h"

#include "editor/ParameterText.h"

// The controls' tooltips: the parameter's name and value with its unit, then what the mouse can
// do with the control. The timer keeps them current, since the values change under them.

juce::String DelaySuiteEditor::tooltipForControl (const juce::Component& control) const
{
    const auto* parameter = parameterOfControl (control);

    if (parameter == nullptr)
        return {};

    juce::String hint;

    if (dynamic_cast<const ParameterKnob*> (&control) != nullptr)
    {
        hint = "drag to turn it, with shift held finely; double-click or alt-click: default; right-click: menu";

        if (&control == &rotarySliders[2] && currentMode != 0)
            hint << (currentMode == 1 ? ", with the tide cycles" : ", with the patterns");
    }
    else if (&control == &syncButton)
    {
        hint = "click: on or off; right-click: division and manual tempo";
    }
    else if (&control == &directionBox)
    {
        hint = "click: choose; right-click: menu";
    }
    else if (parameter->getParameterID() == ParameterIds::mode)
    {
        hint = "click: " + dynamic_cast<const juce::Button&> (control).getButtonText() + "; right-click: menu";
    }
    else
    {
        hint = "click: on or off; right-click: menu";
    }

    return nameAndValueOf (*parameter) + "\n" + hint;
}

void DelaySuiteEditor::updateTooltips()
{
    const auto update = [this] (juce::SettableTooltipClient& client, const juce::Component& control)
    {
        // Unchanged texts are left alone: the combo box passes each one on to its label.
        const auto text = tooltipForControl (control);

        if (client.getTooltip() != text)
            client.setTooltip (text);
    };

    for (auto& knob : rotarySliders)
        update (knob, knob);

    update (outputSlider, outputSlider);

    for (auto& button : modeButtons)
        update (button, button);

    update (syncButton, syncButton);
    update (ageButton, ageButton);
    update (bypassButton, bypassButton);
    update (directionBox, directionBox);
}
