#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/HostGestureLog.h"
#include "tests/editor/MouseGestures.h"
#include "tests/support/TestNames.h"

#include "engine/ParameterTable.h"
#include "processor/ParameterIds.h"

#include <string>
#include <vector>

// The knobs under the mouse as the host hears them: a reset is one gesture, a click that turns
// nothing is none, Shift makes a drag ten times finer.

struct KnobCase
{
    const char* parameterId;
    size_t knob; // 0 to 5 for the rotary knobs, 6 for the output knob
    float awayFromDefault;
};

class KnobGestures : public EditorTestWithParam<KnobCase>
{
protected:
    ParameterKnob& knob() const
    {
        auto& e = editor();
        return GetParam().knob < 6 ? e.rotarySliders[GetParam().knob] : e.outputSlider;
    }

    float tableDefault() const { return parameterTable[parameterIndex (GetParam().parameterId)].defaultValue; }

    HostGestureLog host { processor };
};

TEST_P (KnobGestures, DoubleClickResetsToTheDefaultAsOneGesture)
{
    setParameter (GetParam().parameterId, GetParam().awayFromDefault);
    host.entries.clear();

    MouseGestures::doubleClick (knob());

    EXPECT_EQ (host.entries, HostGestureLog::oneGesture (GetParam().parameterId));
    EXPECT_NEAR (parameterValue (GetParam().parameterId), tableDefault(), 1.0e-4f);
    EXPECT_NEAR (knob().getValue(), tableDefault(), 1.0e-4);
}

TEST_P (KnobGestures, AltClickResetsToTheDefaultAsOneGesture)
{
    setParameter (GetParam().parameterId, GetParam().awayFromDefault);
    host.entries.clear();

    MouseGestures::click (knob(), juce::ModifierKeys (juce::ModifierKeys::altModifier));

    EXPECT_EQ (host.entries, HostGestureLog::oneGesture (GetParam().parameterId));
    EXPECT_NEAR (parameterValue (GetParam().parameterId), tableDefault(), 1.0e-4f);
}

TEST_P (KnobGestures, ResetAtTheDefaultTellsTheHostNothing)
{
    MouseGestures::doubleClick (knob());
    MouseGestures::click (knob(), juce::ModifierKeys (juce::ModifierKeys::altModifier));

    EXPECT_TRUE (host.entries.empty()) << testing::PrintToString (host.entries);
}

TEST_P (KnobGestures, ClickWithoutMovingTellsTheHostNothing)
{
    setParameter (GetParam().parameterId, GetParam().awayFromDefault);
    host.entries.clear();

    MouseGestures::click (knob());

    EXPECT_TRUE (host.entries.empty()) << testing::PrintToString (host.entries);
    EXPECT_NEAR (parameterValue (GetParam().parameterId), GetParam().awayFromDefault, 1.0e-4f);
}

TEST_P (KnobGestures, DragIsOneGesture)
{
    MouseGestures::drag (knob(), { 0.0f, -30.0f });

    ASSERT_GE (host.entries.size(), 3u);
    EXPECT_EQ (host.entries.front(), "begin " + std::string (GetParam().parameterId));
    EXPECT_EQ (host.entries.back(), "end " + std::string (GetParam().parameterId));

    for (size_t i = 1; i + 1 < host.entries.size(); ++i)
        EXPECT_EQ (host.entries[i], "set " + std::string (GetParam().parameterId));
}

INSTANTIATE_TEST_SUITE_P (
    Knobs, KnobGestures,
    ::testing::Values (KnobCase { ParameterIds::time, 0, 1000.0f }, KnobCase { ParameterIds::repeats, 1, 0.8f },
                       KnobCase { ParameterIds::character, 2, 0.1f }, KnobCase { ParameterIds::drift, 3, 0.7f },
                       KnobCase { ParameterIds::spread, 4, 0.1f }, KnobCase { ParameterIds::mix, 5, 0.75f },
                       KnobCase { ParameterIds::output, 6, -12.0f }),
    [] (const ::testing::TestParamInfo<KnobCase>& caseInfo) { return testNameFrom (caseInfo.param.parameterId); });

// "drift" runs from 0 to 1 in steps of 0.001; a plain drag crosses the whole range in 250 pixels.
class FineDrag : public EditorTest
{
protected:
    float driftAfterDrag (juce::Point<float> movement, juce::ModifierKeys modifiers)
    {
        setParameter (ParameterIds::drift, 0.3f);
        MouseGestures::drag (editor().rotarySliders[3], movement, modifiers);
        return parameterValue (ParameterIds::drift) - 0.3f;
    }
};

TEST_F (FineDrag, ShiftDragMovesATenthAsFarAsAPlainDrag)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    for (const auto movement :
         { juce::Point<float> (0.0f, -50.0f), juce::Point<float> (50.0f, 0.0f), juce::Point<float> (0.0f, 75.0f) })
    {
        const auto plain = driftAfterDrag (movement, {});
        const auto fine = driftAfterDrag (movement, shift);

        ASSERT_GT (std::abs (plain), 0.15f) << movement.toString();
        EXPECT_NEAR (fine, plain / 10.0f, 0.0011f) << movement.toString();
    }
}

TEST_F (FineDrag, PressingShiftDuringADragDoesNotMakeTheKnobJump)
{
    setParameter (ParameterIds::drift, 0.3f);
    auto& knob = editor().rotarySliders[3];
    const auto start = knob.getLocalBounds().getCentre().toFloat();

    const auto eventAt = [&] (float up, juce::ModifierKeys modifiers)
    {
        const auto position = start.translated (0.0f, -up);
        const auto now = juce::Time::getCurrentTime();
        // Every drag here goes up from the press, so one that has moved is one that went up.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 modifiers.withFlags (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &knob, &knob, now, start, now, 1, up > 0.0f);
    };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    knob.mouseDown (eventAt (0.0f, {}));
    knob.mouseDrag (eventAt (25.0f, {})); // 0.1 up
    knob.mouseDrag (eventAt (50.0f, shift)); // and 0.01 more
    EXPECT_NEAR (parameterValue (ParameterIds::drift), 0.41f, 0.0011f);

    knob.mouseDrag (eventAt (75.0f, {})); // and 0.1 more
    knob.mouseUp (eventAt (75.0f, {}));
    EXPECT_NEAR (parameterValue (ParameterIds::drift), 0.51f, 0.0011f);
}

TEST_F (FineDrag, CtrlDragAndTheWheelStillTurnTheKnob)
{
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto plain = driftAfterDrag ({ 0.0f, -50.0f }, {});
    const auto velocity = driftAfterDrag ({ 0.0f, -50.0f }, ctrl);

    // The framework's velocity mode: slow movements turn it by far less than the distance.
    EXPECT_GT (velocity, 0.001f);
    EXPECT_LT (velocity, plain / 4.0f);

    setParameter (ParameterIds::spread, 0.5f);
    MouseGestures::wheel (editor().rotarySliders[4], 0.5f, 3);
    EXPECT_GT (parameterValue (ParameterIds::spread), 0.55f);
}
