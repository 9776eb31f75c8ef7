#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestNames.h"

#include "processor/ParameterIds.h"

#include <vector>

// The controls and their parameters move together. The tests run on the message thread, where
// the framework's attachments pass a parameter change on to the control at once, and the
// controls are driven with synchronous notifications (or a synthetic mouse click), so no
// message loop has to run.

namespace
{
void expectOnMessageThread()
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread())
        << "the attachments only update controls synchronously on the message thread";
}
} // namespace

struct SliderCase
{
    const char* parameterId;
    size_t slider; // 0 to 5 for the rotary knobs, 6 for the output knob
    float fromHost;
    float fromEditor;
};

class SliderAttachments : public EditorTestWithParam<SliderCase>
{
protected:
    juce::Slider& slider() const
    {
        auto& e = editor();
        return GetParam().slider < 6 ? e.rotarySliders[GetParam().slider] : e.outputSlider;
    }
};

TEST_P (SliderAttachments, HostChangeMovesTheKnob)
{
    expectOnMessageThread();
    setParameter (GetParam().parameterId, GetParam().fromHost);
    EXPECT_NEAR (slider().getValue(), GetParam().fromHost, 1.0e-4);
}

TEST_P (SliderAttachments, TurningTheKnobChangesTheParameter)
{
    slider().setValue (GetParam().fromEditor, juce::sendNotificationSync);
    EXPECT_NEAR (parameterValue (GetParam().parameterId), GetParam().fromEditor, 1.0e-4);
}

TEST_P (SliderAttachments, ReopenedEditorShowsTheCurrentValue)
{
    closeEditor();
    setParameter (GetParam().parameterId, GetParam().fromHost);
    openEditor();
    EXPECT_NEAR (slider().getValue(), GetParam().fromHost, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Knobs, SliderAttachments,
                          ::testing::Values (SliderCase { ParameterIds::time, 0, 1000.0f, 1500.0f },
                                             SliderCase { ParameterIds::repeats, 1, 0.8f, 0.25f },
                                             SliderCase { ParameterIds::character, 2, 0.9f, 0.123f },
                                             SliderCase { ParameterIds::drift, 3, 0.7f, 0.4f },
                                             SliderCase { ParameterIds::spread, 4, 0.1f, 0.9f },
                                             SliderCase { ParameterIds::mix, 5, 0.75f, 0.5f },
                                             SliderCase { ParameterIds::output, 6, -12.0f, 3.5f }),
                          [] (const ::testing::TestParamInfo<SliderCase>& caseInfo)
                          { return testNameFrom (caseInfo.param.parameterId); });

struct SwitchCase
{
    const char* parameterId;
    ParameterButton DelaySuiteEditor::*button;
};

class SwitchAttachments : public EditorTestWithParam<SwitchCase>
{
protected:
    juce::TextButton& button() const { return editor().*(GetParam().button); }
};

TEST_P (SwitchAttachments, HostChangeShowsAsTheToggleState)
{
    expectOnMessageThread();
    setParameter (GetParam().parameterId, 1.0f);
    EXPECT_TRUE (button().getToggleState());

    setParameter (GetParam().parameterId, 0.0f);
    EXPECT_FALSE (button().getToggleState());
}

TEST_P (SwitchAttachments, ClickingTogglesTheButtonAndFlipsTheParameter)
{
    ASSERT_EQ (parameterValue (GetParam().parameterId), 0.0f);

    clickWithMouse (button());
    EXPECT_TRUE (button().getToggleState());
    EXPECT_EQ (parameterValue (GetParam().parameterId), 1.0f);

    clickWithMouse (button());
    EXPECT_FALSE (button().getToggleState());
    EXPECT_EQ (parameterValue (GetParam().parameterId), 0.0f);
}

TEST_P (SwitchAttachments, ReopenedEditorShowsTheCurrentState)
{
    closeEditor();
    setParameter (GetParam().parameterId, 1.0f);
    openEditor();
    EXPECT_TRUE (button().getToggleState());
}

INSTANTIATE_TEST_SUITE_P (Switches, SwitchAttachments,
                          ::testing::Values (SwitchCase { ParameterIds::sync, &DelaySuiteEditor::syncButton },
                                             SwitchCase { ParameterIds::age, &DelaySuiteEditor::ageButton },
                                             SwitchCase { ParameterIds::bypass, &DelaySuiteEditor::bypassButton }),
                          [] (const ::testing::TestParamInfo<SwitchCase>& caseInfo)
                          { return testNameFrom (caseInfo.param.parameterId); });

TEST_F (EditorTest, DirectionBoxFollowsTheHost)
{
    expectOnMessageThread();

    for (int direction : { 2, 1, 0 })
    {
        setParameter (ParameterIds::direction, (float) direction);
        EXPECT_EQ (editor().directionBox.getSelectedItemIndex(), direction);
    }
}

TEST_F (EditorTest, ChoosingReverseSetsDirectionToChoice1)
{
    editor().directionBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor().directionBox.getText(), "reverse");
    EXPECT_EQ (parameterValue (ParameterIds::direction), 1.0f);

    editor().directionBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (ParameterIds::direction), 2.0f);
}

// "division", "pattern", "rate" and "tempo" are reached through the host only.
TEST_F (EditorTest, ParametersWithoutControlsMoveNoControl)
{
    expectOnMessageThread();
    auto& e = editor();

    const auto controlStates = [&e]
    {
        std::vector<double> states;

        for (auto& slider : e.rotarySliders)
            states.push_back (slider.getValue());

        states.push_back (e.outputSlider.getValue());

        for (auto* button :
             { &e.modeButtons[0], &e.modeButtons[1], &e.modeButtons[2], &e.syncButton, &e.ageButton, &e.bypassButton })
            states.push_back (button->getToggleState() ? 1.0 : 0.0);

        states.push_back (e.directionBox.getSelectedId());
        return states;
    };

    const auto before = controlStates();

    setParameter (ParameterIds::division, 11.0f);
    setParameter (ParameterIds::pattern, 3.0f);
    setParameter (ParameterIds::rate, 4.0f);
    setParameter (ParameterIds::tempo, 200.0f);

    ASSERT_NEAR (parameterValue (ParameterIds::tempo), 200.0f, 1.0e-3f);
    EXPECT_EQ (controlStates(), before);
}
