#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TestNames.h"

#include <vector>

// The window itself: its size and limits, and how each control is set up.

TEST_F (EditorTest, OpensAt1120By760AndIsResizableWithACorner)
{
    EXPECT_EQ (editor().getWidth(), 1120);
    EXPECT_EQ (editor().getHeight(), 760);
    EXPECT_TRUE (editor().isResizable());
    EXPECT_NE (editor().resizableCorner, nullptr);

    auto* constrainer = editor().getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 840);
    EXPECT_EQ (constrainer->getMinimumHeight(), 570);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1085);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);
}

TEST_F (EditorTest, RefreshesEvery50Milliseconds)
{
    EXPECT_TRUE (editor().isTimerRunning());
    EXPECT_EQ (editor().getTimerInterval(), 50);
}

struct ResizeCase
{
    juce::Rectangle<int> requested;
    juce::Rectangle<int> expected;
};

class EditorResizeLimits : public EditorTestWithParam<ResizeCase>
{
};

// The host asks through setBoundsConstrained; the resize corner drags the bottom right edge
// through the constrainer. Both end within the limits.
TEST_P (EditorResizeLimits, HostResizeIsHeldToTheLimits)
{
    editor().setBoundsConstrained (GetParam().requested);
    EXPECT_EQ (editor().getBounds(), GetParam().expected);
}

TEST_P (EditorResizeLimits, CornerDragIsHeldToTheLimits)
{
    editor().getConstrainer()->setBoundsForComponent (&editor(), GetParam().requested, false, false, true, true);
    EXPECT_EQ (editor().getBounds(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorResizeLimits,
                          ::testing::Values (ResizeCase { { 0, 0, 500, 400 }, { 0, 0, 840, 570 } },
                                             ResizeCase { { 0, 0, 839, 569 }, { 0, 0, 840, 570 } },
                                             ResizeCase { { 0, 0, 840, 570 }, { 0, 0, 840, 570 } },
                                             ResizeCase { { 0, 0, 1000, 700 }, { 0, 0, 1000, 700 } },
                                             ResizeCase { { 0, 0, 1600, 1085 }, { 0, 0, 1600, 1085 } },
                                             ResizeCase { { 0, 0, 1601, 1086 }, { 0, 0, 1600, 1085 } },
                                             ResizeCase { { 0, 0, 2400, 1800 }, { 0, 0, 1600, 1085 } },
                                             ResizeCase { { 0, 0, 700, 1200 }, { 0, 0, 840, 1085 } },
                                             ResizeCase { { 0, 0, 1700, 500 }, { 0, 0, 1600, 570 } }),
                          [] (const ::testing::TestParamInfo<ResizeCase>& caseInfo)
                          {
                              const auto& requested = caseInfo.param.requested;
                              const auto& expected = caseInfo.param.expected;
                              return std::to_string (requested.getWidth()) + "x"
                                  + std::to_string (requested.getHeight()) + "To" + std::to_string (expected.getWidth())
                                  + "x" + std::to_string (expected.getHeight());
                          });

TEST_F (EditorTest, RotarySlidersHaveEditableTextBoxesBelow)
{
    auto& e = editor();
    std::vector<std::pair<juce::Slider*, int>> sliders;

    for (auto& slider : e.rotarySliders)
        sliders.emplace_back (&slider, 110);

    sliders.emplace_back (&e.outputSlider, 100);

    for (auto [slider, textBoxWidth] : sliders)
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider->isTextBoxEditable());
        EXPECT_EQ (slider->getTextBoxWidth(), textBoxWidth);
        EXPECT_EQ (slider->getTextBoxHeight(), 24);
        EXPECT_TRUE (slider->isVisible());
    }
}

TEST_F (EditorTest, ModeButtonsDoNotToggleButTheSwitchesDo)
{
    auto& e = editor();
    const std::array<const char*, 3> modeTexts { "wispmark", "swellrow", "glimmet" };

    for (size_t i = 0; i < e.modeButtons.size(); ++i)
    {
        EXPECT_EQ (e.modeButtons[i].getButtonText(), modeTexts[i]);
        EXPECT_FALSE (e.modeButtons[i].getClickingTogglesState());
        EXPECT_TRUE (e.modeButtons[i].isVisible());
    }

    const std::array<std::pair<juce::TextButton*, const char*>, 3> switches {
        { { &e.syncButton, "sync" }, { &e.ageButton, "age" }, { &e.bypassButton, "bypass" } }
    };

    for (auto [button, text] : switches)
    {
        EXPECT_EQ (button->getName(), text);
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_TRUE (button->isVisible());
    }
}

TEST_F (EditorTest, DirectionBoxListsTheThreeDirectionsFromId1)
{
    auto& box = editor().directionBox;
    EXPECT_TRUE (box.getName().isEmpty());
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "forward");
    EXPECT_EQ (box.getItemText (1), "reverse");
    EXPECT_EQ (box.getItemText (2), "alternating");

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
}

// Where controls overlap at small sizes, the one added later lies on top.
TEST_F (EditorTest, ChildrenAreStackedInTheOrderTheyWereAdded)
{
    auto& e = editor();
    std::vector<juce::Component*> expected;

    for (auto& slider : e.rotarySliders)
        expected.push_back (&slider);

    expected.push_back (&e.outputSlider);

    for (auto& button : e.modeButtons)
        expected.push_back (&button);

    expected.insert (expected.end(), { &e.syncButton, &e.ageButton, &e.bypassButton, &e.directionBox });

    std::vector<juce::Component*> controls;

    for (auto* child : e.getChildren())
        if (child != e.resizableCorner.get())
            controls.push_back (child);

    EXPECT_EQ (controls, expected);
}
