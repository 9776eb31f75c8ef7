/*
 * Checks the theme table and the readout string on their own, then paints the editor into an image
 * and compares it with a separately built model of the picture. The parameterised fixture sets the
 * mode, runs the timer callback, resizes and paints once, and its tests only read that image.
 * Layers are compared outside the text areas and texts by their glyph coverage, so each check
 * covers what the other leaves out. A yes/no form of the text check also shows that a wrong text
 * is told apart from the right one.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PaintExpectations.h"
#include "tests/support/TestNames.h"

#include "editor/ModeTheme.h"
#include "editor/ReadoutText.h"
#include "processor/ParameterIds.h"

// The editor's painting: the per-mode look, the readout line, and rendered images checked
// pixel by pixel against colours worked out with JUCE's own colour arithmetic.

TEST (ModeThemes, HoldTheColoursAndTextsOfEachMode)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto& theme = ModeThemes::forMode (mode);
        const auto& expected = expectedModeLooks[(size_t) mode];
        EXPECT_EQ (theme.accent, juce::Colour (expected.accent));
        EXPECT_EQ (theme.base, juce::Colour (expected.base));
        // Compares the characters: the two tables hold separate string literals, so their
        // addresses may differ even when the texts agree.
        EXPECT_STREQ (theme.description, expected.description);
        EXPECT_STREQ (theme.characterLabel, expected.characterLabel);
    }
}

TEST (ModeThemes, AnyOtherIndexGetsTheLastMode)
{
    // Comparing addresses demands the very same theme object, not an equal copy. The values are
    // one below the range, the first past its end and one far beyond.
    for (int mode : { -1, 3, 100 })
        EXPECT_EQ (&ModeThemes::forMode (mode), &ModeThemes::forMode (2)) << "mode " << mode;
}

struct ReadoutCase
{
    float delayMs;
    float tempo;
    const char* text;
};

class ReadoutLine : public ::testing::TestWithParam<ReadoutCase>
{
};

TEST_P (ReadoutLine, ShowsTimeWithUpToSixDigitsAndTempoWithOneDecimal)
{
    EXPECT_EQ (readoutText (GetParam().delayMs, GetParam().tempo), GetParam().text);
}

// 333.33334 is cut to six significant digits, 333.333, and 375 shows no decimals, while the tempo
// keeps its one decimal even when it is zero, as in 120.0.
INSTANTIATE_TEST_SUITE_P (Values, ReadoutLine,
                          ::testing::Values (ReadoutCase { 375.0f, 120.0f, "375 ms   /   120.0 bpm" },
                                             ReadoutCase { 437.5f, 97.5f, "437.5 ms   /   97.5 bpm" },
                                             ReadoutCase { 333.33334f, 120.0f, "333.333 ms   /   120.0 bpm" },
                                             ReadoutCase { 666.6667f, 90.0f, "666.667 ms   /   90.0 bpm" },
                                             ReadoutCase { 40.0f, 20.0f, "40 ms   /   20.0 bpm" },
                                             ReadoutCase { 8000.0f, 300.0f, "8000 ms   /   300.0 bpm" }),
                          [] (const ::testing::TestParamInfo<ReadoutCase>& caseInfo)
                          { return testNameFrom (caseInfo.param.text); });

//==============================================================================
namespace
{
// The limit is relative: text covering 200 pixels may have just under 20 misplaced. The ink check
// has to come first, because a text that renders as nothing would make that limit 0. Its ASSERT
// leaves only this helper, so the calling test carries on with its next text.
void expectTextPainted (const juce::Image& image, const LayerModel& model, const ExpectedText& expected)
{
    SCOPED_TRACE (("\"" + expected.text + "\" in " + expected.area.toString()).toStdString());
    const auto found = compareText (image, model, expected);

    ASSERT_GT (found.referenceInk, 5.0f) << "the expected text renders as nothing: are fonts installed?";
    EXPECT_LT (found.misplacedInk, 0.1f * found.referenceInk);
    EXPECT_EQ (found.offColourPixels, 0) << "text in the wrong colour";
}

// Returns the verdict instead of failing, so that a test can also expect a mismatch. A text
// without ink never matches, as the limit is then 0 and the comparison is strict.
bool textMatches (const juce::Image& image, const LayerModel& model, const ExpectedText& expected)
{
    const auto found = compareText (image, model, expected);
    return found.misplacedInk < 0.1f * found.referenceInk && found.offColourPixels == 0;
}
} // namespace

struct PaintCase
{
    int mode;
    int width, height;
};

class EditorPainting : public EditorTestWithParam<PaintCase>
{
protected:
    void SetUp() override
    {
        // The callback is run by hand so that no test waits for the timer. Painting comes last,
        // since the image must have both the mode and the size of the case.
        setParameter (ParameterIds::mode, (float) GetParam().mode);
        editor().timerCallback();
        editor().setSize (GetParam().width, GetParam().height);
        image = paintEditor (editor());
    }

    // Built from the numbers of the case, not read back from the editor, so an editor that ended
    // up with another size or mode shows as a mismatch.
    LayerModel model() const { return { GetParam().width, GetParam().height, GetParam().mode }; }
    const ExpectedModeLook& look() const { return expectedModeLooks[(size_t) GetParam().mode]; }

    std::vector<ExpectedText> texts() const { return expectedTexts (editor(), look(), "375 ms   /   120.0 bpm"); }

    juce::Image image;
};

TEST_P (EditorPainting, FilledLayersMatchTheirColours)
{
    std::vector<juce::Rectangle<int>> textAreas;

    for (const auto& text : texts())
        textAreas.push_back (text.area);

    // A step of 8 samples about 140 x 95 points of a 1120 x 760 image.
    const auto mismatches = compareLayers (image, model(), textAreas, 8, 3);
    EXPECT_TRUE (mismatches.empty()) << mismatches.size() << " pixels differ, e.g.\n" << describe (mismatches);
}

TEST_P (EditorPainting, EveryTextIsPaintedInItsPlaceFontAndColour)
{
    for (const auto& text : texts())
        expectTextPainted (image, model(), text);
}

TEST_P (EditorPainting, CharacterKnobIsLabelledForTheModeOnly)
{
    const auto knob = editor().rotarySliders[2].getBounds();
    // The label strip is 20 pixels high and ends 4 pixels above the knob. It follows the knob's
    // current bounds, so it holds at every tested size.
    const juce::Rectangle<int> labelArea { knob.getX(), knob.getY() - 24, knob.getWidth(), 20 };

    for (size_t other = 0; other < expectedModeLooks.size(); ++other)
    {
        // All three labels are tried in the same place, font size and colour, so only the wording
        // can decide. Exactly one, that of the current mode, may match.
        const ExpectedText label { expectedModeLooks[other].characterLabel, 15.0f, labelArea,
                                   juce::Justification::centred, juce::Colour (0xff24343d) };
        EXPECT_EQ (textMatches (image, model(), label), (int) other == GetParam().mode) << label.text;
    }
}

INSTANTIATE_TEST_SUITE_P (ModesAndSizes, EditorPainting,
                          ::testing::Values (PaintCase { 0, 1120, 760 }, PaintCase { 1, 1120, 760 },
                                             PaintCase { 2, 1120, 760 }, PaintCase { 1, 840, 570 },
                                             PaintCase { 2, 1600, 1085 }),
                          [] (const ::testing::TestParamInfo<PaintCase>& caseInfo)
                          {
                              // Test names may hold only letters, digits and underscores and must
                              // be unique, hence names such as Mode1At840x570.
                              return "Mode" + std::to_string (caseInfo.param.mode) + "At"
                                  + std::to_string (caseInfo.param.width) + "x"
                                  + std::to_string (caseInfo.param.height);
                          });

TEST_F (EditorTest, ReadoutShowsThePublishedTimeAndTempo)
{
    auto& e = editor();
    const LayerModel model (e.getWidth(), e.getHeight(), 0);
    // The right edge lies 40 pixels inside the editor: at a width of 1120 the area runs from 760
    // to 1080.
    const juce::Rectangle<int> readoutArea { e.getWidth() - 360, 300, 320, 25 };
    const auto readout = [&] (const char* text)
    {
        return ExpectedText { text, 12.0f, readoutArea, juce::Justification::centredRight,
                              juce::Colours::white.withAlpha (0.75f) };
    };

    expectTextPainted (paintEditor (e), model, readout ("375 ms   /   120.0 bpm"));

    // No timer callback runs between these writes and the next paint, so painting itself has to
    // pick up the new values.
    processor.displayDelayMs = 437.5f;
    processor.displayTempo = 97.5f;
    const auto image = paintEditor (e);

    expectTextPainted (image, model, readout ("437.5 ms   /   97.5 bpm"));
    // Makes sure the old text is gone, and that the comparison can tell two similar readouts
    // apart.
    EXPECT_FALSE (textMatches (image, model, readout ("375 ms   /   120.0 bpm")));
}
