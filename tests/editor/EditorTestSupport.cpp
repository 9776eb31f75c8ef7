#include "tests/editor/EditorTestSupport.h"

#include <stdexcept>

EditorHarness::EditorHarness() { openEditor(); }

EditorHarness::~EditorHarness()
{
    // The editor has to go before its processor.
    closeEditor();
}

DelaySuiteEditor& EditorHarness::editor() const
{
    if (openedEditor == nullptr)
        throw std::logic_error ("the editor is not open");

    return static_cast<DelaySuiteEditor&> (*openedEditor);
}

void EditorHarness::openEditor()
{
    // The processor hands out its open editor again rather than a new one, so close it first.
    closeEditor();
    openedEditor.reset (processor.createEditorIfNeeded());

    if (dynamic_cast<DelaySuiteEditor*> (openedEditor.get()) == nullptr)
        throw std::logic_error ("createEditor did not make a DelaySuiteEditor");
}

void EditorHarness::closeEditor() { openedEditor.reset(); }

juce::RangedAudioParameter& EditorHarness::parameter (const char* parameterId) const
{
    auto* found = processor.parameterState.getParameter (parameterId);

    if (found == nullptr)
        throw std::logic_error (std::string ("no parameter ") + parameterId);

    return *found;
}

void EditorHarness::setParameter (const char* parameterId, float value)
{
    auto& target = parameter (parameterId);
    target.setValueNotifyingHost (target.convertTo0to1 (value));
}

float EditorHarness::parameterValue (const char* parameterId) const
{
    return processor.parameterState.getRawParameterValue (parameterId)->load();
}

void clickWithMouse (juce::Component& target)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto position = target.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();

    const auto makeEvent = [&] (juce::ModifierKeys modifiers)
    {
        return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &target,
                                 &target, now, position, now, 1, false);
    };

    target.mouseDown (makeEvent (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    target.mouseUp (makeEvent (juce::ModifierKeys()));
}
