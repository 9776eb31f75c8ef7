#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PaintExpectations.h"

#include "processor/ParameterIds.h"

#include <vector>

// The mode buttons write "mode" as one host gesture; the timer reads it back, lights the
// matching button and sets the mode the painting uses. The tests call timerCallback() for a
// tick.

namespace
{
// What the host hears from the processor.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    struct Change
    {
        int parameterIndex;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        changes.push_back ({ parameterIndex, newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        gestureBegins.push_back (parameterIndex);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        gestureEnds.push_back (parameterIndex);
    }

    std::vector<Change> changes;
    std::vector<int> gestureBegins, gestureEnds;
};

std::array<bool, 3> litModeButtons (const DelaySuiteEditor& editor)
{
    return { editor.modeButtons[0].getToggleState(), editor.modeButtons[1].getToggleState(),
             editor.modeButtons[2].getToggleState() };
}

std::array<bool, 3> onlyLit (int mode) { return { mode == 0, mode == 1, mode == 2 }; }

const std::array<bool, 3> noneLit { false, false, false };

std::vector<PixelMismatch> layerMismatches (DelaySuiteEditor& editor, int paintedMode)
{
    const auto image = paintEditor (editor);
    const LayerModel model (editor.getWidth(), editor.getHeight(), paintedMode);
    std::vector<juce::Rectangle<int>> textAreas;

    for (const auto& text : expectedTexts (editor, expectedModeLooks[(size_t) paintedMode], "375 ms   /   120.0 bpm"))
        textAreas.push_back (text.area);

    return compareLayers (image, model, textAreas, 16, 3);
}
} // namespace

struct ModeClickCase
{
    int modeBefore;
    int clickedButton;
    float normalisedValue;
};

class ModeButtonClick : public EditorTestWithParam<ModeClickCase>
{
protected:
    void SetUp() override
    {
        setParameter (ParameterIds::mode, (float) GetParam().modeBefore);
        editor().timerCallback();
        processor.addListener (&host);
    }

    void TearDown() override { processor.removeListener (&host); }

    HostRecorder host;
};

TEST_P (ModeButtonClick, SendsOneGestureAndLightsNothingByItself)
{
    const auto& c = GetParam();
    auto& e = editor();
    const auto modeIndex = parameter (ParameterIds::mode).getParameterIndex();

    clickWithMouse (e.modeButtons[(size_t) c.clickedButton]);

    EXPECT_EQ (host.gestureBegins, std::vector<int> { modeIndex });
    EXPECT_EQ (host.gestureEnds, std::vector<int> { modeIndex });
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].parameterIndex, modeIndex);
    EXPECT_FLOAT_EQ (host.changes[0].value, c.normalisedValue);
    EXPECT_EQ (parameterValue (ParameterIds::mode), (float) c.clickedButton);

    EXPECT_EQ (litModeButtons (e), onlyLit (c.modeBefore));
    EXPECT_EQ (e.currentMode, c.modeBefore);
}

TEST_P (ModeButtonClick, NextTickLightsTheClickedMode)
{
    const auto& c = GetParam();
    auto& e = editor();

    clickWithMouse (e.modeButtons[(size_t) c.clickedButton]);
    e.timerCallback();

    EXPECT_EQ (e.currentMode, c.clickedButton);
    EXPECT_EQ (litModeButtons (e), onlyLit (c.clickedButton));
    const auto mismatches = layerMismatches (e, c.clickedButton);
    EXPECT_TRUE (mismatches.empty()) << describe (mismatches);
}

INSTANTIATE_TEST_SUITE_P (
    Clicks, ModeButtonClick,
    ::testing::Values (ModeClickCase { 0, 1, 0.5f }, ModeClickCase { 0, 2, 1.0f }, ModeClickCase { 2, 0, 0.0f },
                       // Clicking the lit button sends the same value again and changes nothing visible.
                       ModeClickCase { 1, 1, 0.5f }),
    [] (const ::testing::TestParamInfo<ModeClickCase>& caseInfo)
    {
        return "From" + std::to_string (caseInfo.param.modeBefore) + "Click"
            + std::to_string (caseInfo.param.clickedButton);
    });

TEST_F (EditorTest, BeforeTheFirstTickNothingIsLitAndMode0IsPainted)
{
    closeEditor();
    setParameter (ParameterIds::mode, 2.0f);
    openEditor();
    auto& e = editor();

    EXPECT_EQ (e.currentMode, 0);
    EXPECT_EQ (litModeButtons (e), noneLit);

    const auto mismatches = layerMismatches (e, 0);
    EXPECT_TRUE (mismatches.empty()) << describe (mismatches);

    // The whole window, controls included, as a host would show it.
    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds());
    const LayerModel wispmark (e.getWidth(), e.getHeight(), 0);
    EXPECT_LE (largestChannelDifference (snapshot.getPixelAt (4, 4), wispmark.colourAt (4, 4)), 3);

    e.timerCallback();
    EXPECT_EQ (e.currentMode, 2);
    EXPECT_EQ (litModeButtons (e), onlyLit (2));
}

TEST_F (EditorTest, TickFollowsHostAutomation)
{
    auto& e = editor();
    e.timerCallback();
    auto shownMode = 0;

    for (int mode : { 2, 1, 0 })
    {
        parameter (ParameterIds::mode).setValueNotifyingHost ((float) mode / 2.0f);
        EXPECT_EQ (e.currentMode, shownMode) << "the editor changes only on a tick";

        e.timerCallback();
        EXPECT_EQ (e.currentMode, mode);
        EXPECT_EQ (litModeButtons (e), onlyLit (mode));
        shownMode = mode;
    }
}

TEST_F (EditorTest, TickFollowsRestoredState)
{
    DelaySuiteProcessor saved;
    auto& savedMode = *saved.parameterState.getParameter (ParameterIds::mode);
    savedMode.setValueNotifyingHost (savedMode.convertTo0to1 (1.0f));
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    auto& e = editor();
    e.timerCallback();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (parameterValue (ParameterIds::mode), 1.0f);
    EXPECT_EQ (e.currentMode, 0);

    e.timerCallback();
    EXPECT_EQ (e.currentMode, 1);
    EXPECT_EQ (litModeButtons (e), onlyLit (1));
}
