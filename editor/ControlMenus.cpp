#include "editor/DelaySuiteEditor.h"

#include "editor/ParameterText.h"
#include "processor/ParameterIds.h"

#include <functional>

// The right-click menus of the controls. A menu is built afresh each time it opens, so that its
// value, its ticks and the host's entries are those of the moment; every entry that changes a
// parameter does so as one gesture for the host.

namespace
{
// The window's texts with an ellipsis, for entries that open a field to type into.
const juce::String enterValueText (juce::CharPointer_UTF8 ("Enter value\xe2\x80\xa6"));
const juce::String manualTempoText (juce::CharPointer_UTF8 ("Manual tempo\xe2\x80\xa6"));

void setAsOneGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // A value the parameter holds already would be an empty step in the host's undo history.
    if (std::equal_to<float>() (parameter.getValue(), normalisedValue))
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

// The host's entries for the parameter, after ours; nothing when there is no host context (a
// host other than VST3's, or none) or the host offers nothing.
void addHostEntries (juce::PopupMenu& menu, const juce::AudioProcessorEditorHostContext* context,
                     const juce::RangedAudioParameter& parameter)
{
    if (context == nullptr)
        return;

    const auto hostMenu = context->getContextMenuForParameter (&parameter);

    if (hostMenu == nullptr)
        return;

    // The entries carry their own actions (and what those need), so they outlive hostMenu.
    const auto entries = hostMenu->getEquivalentPopupMenu();

    if (entries.getNumItems() == 0)
        return;

    menu.addSeparator();

    for (juce::PopupMenu::MenuItemIterator it (entries); it.next();)
        menu.addItem (it.getItem());
}
} // namespace

void DelaySuiteEditor::offerMenusAndTooltips()
{
    showMenu = showMenuNextTo;

    const auto offerMenu = [this] (auto& control)
    { control.onMenuRequest = [this, &control] { showMenuForControl (control); }; };

    for (auto& knob : rotarySliders)
        offerMenu (knob);

    offerMenu (outputSlider);

    for (auto& button : modeButtons)
        offerMenu (button);

    offerMenu (syncButton);
    offerMenu (ageButton);
    offerMenu (bypassButton);
    offerMenu (directionBox);

    updateTooltips();
}

juce::RangedAudioParameter* DelaySuiteEditor::parameterOfControl (const juce::Component& control) const
{
    const char* id = nullptr;

    for (size_t i = 0; i < rotarySliders.size(); ++i)
        if (&control == &rotarySliders[i])
            id = rotaryParameterIds[i];

    const std::array<std::pair<const juce::Component*, const char*>, 5> others {
        { { &outputSlider, ParameterIds::output },
          { &syncButton, ParameterIds::sync },
          { &ageButton, ParameterIds::age },
          { &bypassButton, ParameterIds::bypass },
          { &directionBox, ParameterIds::direction } }
    };

    for (const auto& [component, parameterId] : others)
        if (&control == component)
            id = parameterId;

    for (const auto& button : modeButtons)
        if (&control == &button)
            id = ParameterIds::mode;

    return id == nullptr ? nullptr : processorRef.parameterState.getParameter (id);
}

juce::PopupMenu DelaySuiteEditor::menuForControl (juce::Component& control)
{
    juce::PopupMenu menu;
    auto* parameter = parameterOfControl (control);

    if (parameter == nullptr)
        return menu;

    menu.addSectionHeader (nameAndValueOf (*parameter));
    menu.addItem ("Reset to default", [parameter] { setAsOneGesture (*parameter, parameter->getDefaultValue()); });

    if (auto* knob = dynamic_cast<ParameterKnob*> (&control))
    {
        menu.addItem (enterValueText,
                      [safeKnob = juce::Component::SafePointer<ParameterKnob> (knob)]
                      {
                          if (safeKnob != nullptr)
                              safeKnob->showTextBox();
                      });
    }

    if (&control == &syncButton)
    {
        addChoiceItems (menu, ParameterIds::division);
        menu.addItem (manualTempoText,
                      [safeEditor = juce::Component::SafePointer<DelaySuiteEditor> (this)]
                      {
                          if (safeEditor != nullptr)
                              safeEditor->showTempoEntry();
                      });
    }

    // The mode's own knob also offers the mode's own choice; Wispmark has none.
    if (&control == &rotarySliders[2])
    {
        const auto mode =
            static_cast<int> (processorRef.parameterState.getRawParameterValue (ParameterIds::mode)->load());

        if (mode == 1)
            addChoiceItems (menu, ParameterIds::rate);
        else if (mode == 2)
            addChoiceItems (menu, ParameterIds::pattern);
    }

    addHostEntries (menu, getHostContext(), *parameter);
    return menu;
}

// A choice parameter's items under its name, the current one ticked; choosing one sets it.
void DelaySuiteEditor::addChoiceItems (juce::PopupMenu& menu, const char* parameterId)
{
    auto* parameter = processorRef.parameterState.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    const auto current = static_cast<int> (processorRef.parameterState.getRawParameterValue (parameterId)->load());
    const auto count = parameter->getNumSteps();

    menu.addSeparator();
    menu.addSectionHeader (parameter->getName (100));

    for (int index = 0; index < count; ++index)
    {
        const auto value = parameter->convertTo0to1 (static_cast<float> (index));
        menu.addItem (parameter->getText (value, 100), true, index == current,
                      [parameter, value] { setAsOneGesture (*parameter, value); });
    }
}

void DelaySuiteEditor::showMenuForControl (juce::Component& control)
{
    if (showMenu != nullptr)
        showMenu (menuForControl (control), control);
}

// Asynchronous: a plug-in must not run a modal loop inside the host's. The framework closes the
// menu when the control goes, so its entries never reach a closed editor.
void DelaySuiteEditor::showMenuNextTo (juce::PopupMenu menu, juce::Component& control)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control));
}

void DelaySuiteEditor::showTempoEntry()
{
    auto* tempo = processorRef.parameterState.getParameter (ParameterIds::tempo);

    if (tempo == nullptr)
        return;

    if (tempoEntry == nullptr)
    {
        tempoEntry = std::make_unique<juce::TextEditor> ("manual tempo");
        tempoEntry->setTitle (tempo->getName (100));
        tempoEntry->setJustification (juce::Justification::centred);
        tempoEntry->setSelectAllWhenFocused (true);
        tempoEntry->onReturnKey = [this] { applyTempoEntry(); };
        tempoEntry->onEscapeKey = [this] { tempoEntry->setVisible (false); };
        tempoEntry->onFocusLost = [this] { tempoEntry->setVisible (false); };
        addChildComponent (*tempoEntry);
    }

    // Just above the sync button, over the panel, for as long as the typing lasts.
    tempoEntry->setBounds (syncButton.getBounds().withWidth (110).translated (0, -syncButton.getHeight() - 6));
    tempoEntry->setText (tempo->getCurrentValueAsText(), juce::dontSendNotification);
    tempoEntry->setVisible (true);
    tempoEntry->toFront (true);
    tempoEntry->selectAll();
}

void DelaySuiteEditor::applyTempoEntry()
{
    auto* tempo = processorRef.parameterState.getParameter (ParameterIds::tempo);
    const auto text = tempoEntry->getText().trim();
    tempoEntry->setVisible (false);

    // A text that holds no number leaves the tempo as it was.
    if (tempo == nullptr || ! text.containsAnyOf ("0123456789"))
        return;

    setAsOneGesture (*tempo, tempo->getValueForText (text));
}
