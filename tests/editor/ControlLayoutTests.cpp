#include "tests/editor/EditorTestSupport.h"

// Where resized() puts every control. The knob row sits at 52 % of the height and the knob
// columns a seventh of the width apart; the mode buttons, switches and direction box keep their
// x positions at every width.

struct LayoutCase
{
    int width, height;
    int knobRowY;
    std::array<int, 6> knobX;
    juce::Rectangle<int> output;
    int switchRowY;
    int bypassX;
};

class ControlLayout : public EditorTestWithParam<LayoutCase>
{
};

TEST_P (ControlLayout, PlacesEveryControl)
{
    const auto& expected = GetParam();
    auto& e = editor();
    e.setSize (expected.width, expected.height);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (e.modeButtons[(size_t) i].getBounds(), juce::Rectangle<int> (36 + 158 * i, 90, 148, 34))
            << "mode button " << i;

    EXPECT_EQ (e.bypassButton.getBounds(), juce::Rectangle<int> (expected.bypassX, 40, 88, 32));

    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (e.rotarySliders[i].getBounds(),
                   juce::Rectangle<int> (expected.knobX[i], expected.knobRowY, 140, 175))
            << "knob " << i;

    EXPECT_EQ (e.outputSlider.getBounds(), expected.output);
    EXPECT_EQ (e.syncButton.getBounds(), juce::Rectangle<int> (44, expected.switchRowY, 72, 30));
    EXPECT_EQ (e.ageButton.getBounds(), juce::Rectangle<int> (135, expected.switchRowY, 72, 30));
    EXPECT_EQ (e.directionBox.getBounds(), juce::Rectangle<int> (230, expected.switchRowY, 170, 30));
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, ControlLayout,
    ::testing::Values (
        // The opening size.
        LayoutCase { 1120, 760, 395, { 25, 185, 345, 505, 665, 825 }, { 970, 560, 120, 125 }, 585, 995 },
        // The smallest size: knobs overlap by 20 pixels and the output knob reaches below the bottom.
        LayoutCase { 840, 570, 296, { 25, 145, 265, 385, 505, 625 }, { 690, 461, 120, 125 }, 486, 715 },
        // The largest size.
        LayoutCase { 1600, 1085, 564, { 25, 253, 481, 709, 937, 1165 }, { 1450, 729, 120, 125 }, 754, 1475 },
        // 761 * 0.52 = 395.72 truncates to the same row as 760.
        LayoutCase { 1120, 761, 395, { 25, 185, 345, 505, 665, 825 }, { 970, 560, 120, 125 }, 585, 995 },
        // 1126 / 7 truncates to the same pitch as 1120; the right-anchored controls still move.
        LayoutCase { 1126, 760, 395, { 25, 185, 345, 505, 665, 825 }, { 976, 560, 120, 125 }, 585, 1001 }),
    [] (const ::testing::TestParamInfo<LayoutCase>& caseInfo)
    { return std::to_string (caseInfo.param.width) + "x" + std::to_string (caseInfo.param.height); });
