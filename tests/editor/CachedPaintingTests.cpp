// The editor copies the layers that do not change from a picture it keeps, drawn at the
// display's own resolution. That picture must change nothing on screen: painted with it and with
// every step drawn directly, the window is the same, pixel for pixel, in every mode, at the
// smallest, opening and largest sizes, at display scales 1, 1.25, 1.5 and 2, into a window picture
// with and without an alpha channel.

#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PaintExpectations.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace
{
// The window as a display of the given scale shows it: the whole editor, controls included, in
// a picture of the window's format (an opaque window's is RGB, a see-through one's ARGB).
juce::Image paintWindow (DelaySuiteEditor& editor, float scale, bool cached,
                         juce::Image::PixelFormat format = juce::Image::ARGB)
{
    editor.cacheStaticLayers = cached;
    juce::Image image (format, juce::roundToInt (static_cast<float> (editor.getWidth()) * scale),
                       juce::roundToInt (static_cast<float> (editor.getHeight()) * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, true);
    editor.cacheStaticLayers = true;
    return image;
}

struct Difference
{
    int pixels = 0;
    int largestStep = 0; // in 8-bit colour steps, over the four channels
};

Difference differenceBetween (const juce::Image& a, const juce::Image& b)
{
    Difference difference;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = first.getPixelColour (x, y);
            const auto q = second.getPixelColour (x, y);

            if (p == q)
                continue;

            ++difference.pixels;
            difference.largestStep = std::max (difference.largestStep, largestChannelDifference (p, q));
        }
    }

    return difference;
}
} // namespace

TEST_F (EditorTest, CachedLayersPaintTheSamePixelsAsDrawingEveryStep)
{
    struct Size
    {
        int width, height;
    };

    const Size sizes[] { { 840, 570 }, { 1120, 760 }, { 1600, 1085 } };
    const float scales[] { 1.0f, 1.25f, 1.5f, 2.0f };

    // One editor throughout, as in a session: the picture must follow every change of mode, size
    // and scale.
    for (const auto size : sizes)
    {
        editor().setSize (size.width, size.height);

        for (int mode = 0; mode < 3; ++mode)
        {
            setParameter ("mode", static_cast<float> (mode));
            editor().timerCallback();
            ASSERT_EQ (editor().currentMode, mode);

            for (const auto scale : scales)
            {
                for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
                {
                    SCOPED_TRACE (testing::Message()
                                  << size.width << "x" << size.height << ", mode " << mode << ", scale " << scale
                                  << (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                    const auto cached = paintWindow (editor(), scale, true, format);
                    const auto direct = paintWindow (editor(), scale, false, format);
                    ASSERT_EQ (cached.getBounds(), direct.getBounds());

                    const auto difference = differenceBetween (cached, direct);
                    EXPECT_EQ (difference.pixels, 0) << "largest difference " << difference.largestStep << " steps";
                }
            }
        }
    }
}

TEST_F (EditorTest, TheCachedPictureFollowsTheModeTheEditorShows)
{
    // The picture changes with the mode the editor shows, which follows "mode" at the next tick.
    editor().setSize (1120, 760);
    const auto first = paintWindow (editor(), 1.0f, true);

    setParameter ("mode", 2.0f);
    const auto beforeTheTick = paintWindow (editor(), 1.0f, true);
    EXPECT_EQ (differenceBetween (first, beforeTheTick).pixels, 0) << "the editor shows the mode after its tick";

    editor().timerCallback();
    const auto afterTheTick = paintWindow (editor(), 1.0f, true);
    EXPECT_GT (differenceBetween (first, afterTheTick).pixels, 100000) << "a new mode's colours";
    EXPECT_EQ (differenceBetween (afterTheTick, paintWindow (editor(), 1.0f, false)).pixels, 0);
}

TEST_F (EditorTest, AtDisplayScaleTwoTextsAndTheWaveAreDrawnAtTheDisplaysResolution)
{
    // A picture drawn at scale 1 and enlarged would show each point as a block of two by two
    // equal pixels. Drawn at the display's resolution, glyph edges and the wave's edge are not.
    // (That the cached wave is not a stretched picture either, the equality test above shows:
    // at scale 2 it equals the wave drawn directly.)
    editor().setSize (1120, 760);
    const auto sharp = paintWindow (editor(), 2.0f, true);
    const auto small = paintWindow (editor(), 1.0f, true);
    const auto enlarged =
        small.rescaled (small.getWidth() * 2, small.getHeight() * 2, juce::Graphics::lowResamplingQuality);

    struct Area
    {
        const char* what;
        juce::Rectangle<int> points;
    };

    const Area areas[] { { "the title", { 36, 26, 150, 40 } }, { "the wave's edge", { 400, 200, 700, 90 } } };

    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.what);
        const auto pixels = area.points * 2;
        const auto difference = differenceBetween (sharp.getClippedImage (pixels), enlarged.getClippedImage (pixels));
        EXPECT_GT (difference.pixels, pixels.getWidth() * pixels.getHeight() / 50);
    }
}
