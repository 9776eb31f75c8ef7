#pragma once

#include "editor/ParameterButton.h"
#include "editor/ParameterChoiceBox.h"
#include "editor/ParameterKnob.h"
#include "processor/DelaySuiteProcessor.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The plug-in's window: seven knobs, the mode buttons, the sync, age and bypass switches and
    the direction box over a background painted in the colours of the current mode.

    Every control except the mode buttons is bound to its parameter by an attachment. The mode
    buttons write "mode" directly, and a 20 Hz timer reads it back, lights the matching button
    and repaints (which also refreshes the delay-time readout).

    A right-click on any control opens its menu (menuForControl): the parameter's name and value,
    a reset, the host's own entries for the parameter and, on the sync button and the mode's own
    knob, the parameters that have no control. Tooltips name each control's parameter and value.

    The members are public so that tests and the snapshot tool can look at the controls; only
    the editor itself changes them.
*/
class DelaySuiteEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit DelaySuiteEditor (DelaySuiteProcessor& owner);
    ~DelaySuiteEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

    // Declaration order matters: the attachments come after the controls they bind, so they
    // are destroyed first.
    DelaySuiteProcessor& processorRef;

    // The parameters of rotarySliders, indexed alike.
    static constexpr std::array<const char*, 6> rotaryParameterIds { ParameterIds::time,      ParameterIds::repeats,
                                                                     ParameterIds::character, ParameterIds::drift,
                                                                     ParameterIds::spread,    ParameterIds::mix };

    std::array<ParameterButton, 3> modeButtons;
    std::array<ParameterKnob, 6> rotarySliders;
    ParameterKnob outputSlider;
    ParameterButton syncButton { "sync" };
    ParameterButton ageButton { "age" };
    ParameterButton bypassButton { "bypass" };
    ParameterChoiceBox directionBox;

    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 7> sliderAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 3> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> directionAttachment;

    // The mode the editor shows; only timerCallback writes it, so it lags "mode" by a tick.
    int currentMode = 0;

    // Off: every step of the painting is drawn directly, as a reference for the cached picture.
    bool cacheStaticLayers = true;

    /** The menu that a right-click on one of the controls opens: its parameter's name and value,
        "Reset to default", "Enter value…" on the knobs, the divisions and "Manual tempo…" on the
        sync button, the mode's choice on the third knob, then whatever the host offers for the
        parameter. Empty for a component that is not one of the controls. */
    juce::PopupMenu menuForControl (juce::Component& control);

    /** Shows a control's menu: the window opens it next to the control; tests look at it instead. */
    std::function<void (juce::PopupMenu, juce::Component&)> showMenu;

    /** The parameter a control sets, or nullptr for a component that is not one of them. */
    juce::RangedAudioParameter* parameterOfControl (const juce::Component& control) const;

    /** Opens the field for typing the manual tempo ("Manual tempo…"); Return sets it. */
    void showTempoEntry();

    // Made when the manual tempo is first asked for; hidden, not deleted, once done with.
    std::unique_ptr<juce::TextEditor> tempoEntry;

private:
    void offerMenusAndTooltips();
    void showMenuForControl (juce::Component& control);
    static void showMenuNextTo (juce::PopupMenu menu, juce::Component& control);
    void addChoiceItems (juce::PopupMenu& menu, const char* parameterId);
    void applyTempoEntry();
    void updateTooltips();
    juce::String tooltipForControl (const juce::Component& control) const;

    void modeButtonClicked (int index);
    void nameForScreenReaders();

    void drawStaticLayersFromCache (juce::Graphics& g);
    bool cornerFallsOnAWholePixel (float contextScale) const;
    static void paintStaticLayers (juce::Graphics& g, int width, int height, int mode);
    void paintChangingLayers (juce::Graphics& g);

    // The layers that change only with the size, the display's scale and the mode, as last drawn.
    struct StaticLayers
    {
        juce::Image image;
        int width = 0;
        int height = 0;
        float scale = 0.0f;
        int mode = -1;
    };

    StaticLayers staticLayers;

    // One tooltip window for every open editor of the plug-in, on the desktop rather than inside
    // the window, so that nothing is added to what the editor paints.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelaySuiteEditor)
};
