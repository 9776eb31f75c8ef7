#include "editor/DelaySuiteEditor.h"

#include "engine/ParameterTable.h"
#include "processor/ParameterIds.h"

namespace
{
constexpr int initialWidth = 1120;
constexpr int initialHeight = 760;

constexpr auto& modeItems = parameterFeeding<&EngineSettings::mode>.items;
constexpr auto& directionItems = parameterFeeding<&EngineSettings::direction>.items;

static_assert (std::tuple_size_v<decltype (DelaySuiteEditor::modeButtons)> == modeItems.count,
               "a mode button for every mode");

// A choice's items as the editor writes them: in lower case, in index order.
juce::StringArray editorTexts (const ItemList& items)
{
    juce::StringArray texts;

    for (std::size_t i = 0; i < items.count; ++i)
        texts.add (juce::String (items.texts[i]).toLowerCase());

    return texts;
}
} // namespace

DelaySuiteEditor::DelaySuiteEditor (DelaySuiteProcessor& owner) :
    juce::AudioProcessorEditor (owner),
    processorRef (owner)
{
    // Sizing first: the first resized() then already places every (still unconfigured) child.
    setSize (initialWidth, initialHeight);
    setResizable (true, true);
    setResizeLimits (840, 570, 1600, 1085);

    auto& parameters = processorRef.parameterState;

    for (size_t i = 0; i < rotarySliders.size(); ++i)
    {
        auto& slider = rotarySliders[i];
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 110, 24);
        addAndMakeVisible (slider);
        sliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, rotaryParameterIds[i], slider);
    }

    outputSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    outputSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 24);
    addAndMakeVisible (outputSlider);
    sliderAttachments[6] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, ParameterIds::output, outputSlider);

    const auto modeTexts = editorTexts (modeItems);

    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        auto& button = modeButtons[i];
        button.setButtonText (modeTexts[static_cast<int> (i)]);
        addAndMakeVisible (button);
        button.onClick = [this, index = (int) i] { modeButtonClicked (index); };
    }

    for (auto* button : { &syncButton, &ageButton, &bypassButton })
        addAndMakeVisible (*button);

    for (auto* button : { &syncButton, &ageButton, &bypassButton })
        button->setClickingTogglesState (true);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    buttonAttachments[0] = std::make_unique<ButtonAttachment> (parameters, ParameterIds::sync, syncButton);
    buttonAttachments[1] = std::make_unique<ButtonAttachment> (parameters, ParameterIds::age, ageButton);
    buttonAttachments[2] = std::make_unique<ButtonAttachment> (parameters, ParameterIds::bypass, bypassButton);

    // Item IDs start at 1 so that item index i is choice index i of "direction".
    directionBox.addItemList (editorTexts (directionItems), 1);
    addAndMakeVisible (directionBox);
    directionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        parameters, ParameterIds::direction, directionBox);

    nameForScreenReaders();
    offerMenusAndTooltips();
    startTimerHz (20);
}

// What a screen reader announces: the window's name, each control by its parameter's name as
// hosts show it, the knobs' values in the host's texts (their attachments give them those), and
// which mode button is the active one. Nothing of it is drawn.
void DelaySuiteEditor::nameForScreenReaders()
{
    setTitle ("KelmsfoldDelays");
    const auto& parameters = processorRef.parameterState;
    const auto nameOf = [&parameters] (const char* id) { return parameters.getParameter (id)->getName (100); };

    for (size_t i = 0; i < rotarySliders.size(); ++i)
        rotarySliders[i].setTitle (nameOf (rotaryParameterIds[i]));

    outputSlider.setTitle (nameOf (ParameterIds::output));
    syncButton.setTitle (nameOf (ParameterIds::sync));
    ageButton.setTitle (nameOf (ParameterIds::age));
    bypassButton.setTitle (nameOf (ParameterIds::bypass));
    // A combo box announces its item as its title; its name goes in the description.
    directionBox.setTitle (nameOf (ParameterIds::direction));
    directionBox.setDescription (nameOf (ParameterIds::direction));

    // The lit button is the checked one; the timer lights them.
    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        modeButtons[i].setTitle (juce::String (modeItems.texts[i]) + " mode");
        modeButtons[i].setToggleable (true);
    }
}

DelaySuiteEditor::~DelaySuiteEditor()
{
    // Before any member goes, so that no tick reaches a half-destroyed editor.
    stopTimer();
}

void DelaySuiteEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    for (int i = 0; i < (int) modeButtons.size(); ++i)
        modeButtons[(size_t) i].setBounds (36 + 158 * i, 90, 148, 34);

    bypassButton.setBounds (w - 125, 40, 88, 32);

    // The row sits at 52 % of the height (float product, truncated); the columns are a
    // seventh of the width apart. Nothing is clamped: at small sizes controls may overlap.
    const auto row = static_cast<int> (static_cast<float> (h) * 0.52f);
    const auto pitch = w / 7;

    for (int i = 0; i < (int) rotarySliders.size(); ++i)
        rotarySliders[(size_t) i].setBounds (25 + i * pitch, row, 140, 175);

    outputSlider.setBounds (w - 150, row + 165, 120, 125);
    syncButton.setBounds (44, row + 190, 72, 30);
    ageButton.setBounds (135, row + 190, 72, 30);
    directionBox.setBounds (230, row + 190, 170, 30);
}

void DelaySuiteEditor::timerCallback()
{
    // "mode" always exists; without it there is nothing to show.
    auto* rawMode = processorRef.parameterState.getRawParameterValue (ParameterIds::mode);

    if (rawMode == nullptr)
        return;

    currentMode = juce::jlimit (0, 2, static_cast<int> (rawMode->load()));

    for (int i = 0; i < (int) modeButtons.size(); ++i)
        modeButtons[(size_t) i].setToggleState (i == currentMode, juce::dontSendNotification);

    updateTooltips();

    // Unconditional: this repaint is also what keeps the readout current.
    repaint();
}

void DelaySuiteEditor::modeButtonClicked (int index)
{
    auto* mode = processorRef.parameterState.getParameter (ParameterIds::mode);

    if (mode == nullptr)
        return;

    // The buttons do not light themselves: the next timer tick shows the new mode.
    mode->beginChangeGesture();
    mode->setValueNotifyingHost (mode->convertTo0to1 (static_cast<float> (index)));
    mode->endChangeGesture();
}
