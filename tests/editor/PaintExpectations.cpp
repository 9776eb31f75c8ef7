#include "tests/editor/PaintExpectations.h"

#include "common/JuceCompat.h"

#include <algorithm>
#include <cmath>

const std::array<ExpectedModeLook, 3> expectedModeLooks { {
    { 0xffffb7ad, 0xff342b3a, "wispmark / echoes become memories", "memory" },
    { 0xff7de1c6, 0xff12383d, "swellrow / let the rhythm breathe", "tide" },
    { 0xffffc568, 0xff352117, "glimmet / patterns of light", "light" },
} };

// Software images on every platform, so that the pixels come from JUCE's own renderer.
juce::Image paintEditor (DelaySuiteEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

//==============================================================================
LayerModel::LayerModel (int widthToUse, int heightToUse, int mode) :
    width (widthToUse),
    height (heightToUse),
    accent (expectedModeLooks.at ((size_t) mode).accent),
    base (expectedModeLooks.at ((size_t) mode).base)
{
    const auto h = (float) height;

    for (int x = 0; x <= width; x += 70)
        waveCurve.emplace_back ((float) x, 0.32f * h + 30.0f * std::sin (0.014f * (float) x + (float) mode));

    // When the last curve point falls short of the right edge, the outline runs straight on
    // to the wave's bottom right corner.
    if (waveCurve.back().x < (float) width)
        waveCurve.emplace_back ((float) width, 0.5f * h);
}

float LayerModel::waveTopAt (float x) const
{
    for (size_t i = 1; i < waveCurve.size(); ++i)
    {
        const auto a = waveCurve[i - 1];
        const auto b = waveCurve[i];

        if (x <= b.x)
            return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }

    return waveCurve.back().y;
}

bool LayerModel::isInWave (float x, float y) const
{
    return x > 0.0f && x < (float) width && y > waveTopAt (x) && y < 0.5f * (float) height;
}

// The software renderer looks gradients up at each pixel's top-left corner.
juce::Colour LayerModel::backgroundAt (int x, int y) const
{
    const auto dx = (double) width;
    const auto dy = 0.48 * (double) height;
    const juce::ColourGradient gradient (base.brighter (0.25f), 0.0f, 0.0f, base.darker (0.6f), (float) dx, (float) dy,
                                         false);
    return gradient.getColourAtPosition ((x * dx + y * dy) / (dx * dx + dy * dy));
}

juce::Colour LayerModel::panelAt (int y) const
{
    const auto h = (float) height;
    const juce::ColourGradient gradient (accent.interpolatedWith (juce::Colours::white, 0.72f), 0.0f, 0.47f * h,
                                         accent.interpolatedWith (juce::Colour (0xff8a7b6b), 0.72f), 0.0f, h, false);
    return gradient.getColourAtPosition (((double) y - 0.47 * h) / (0.53 * h));
}

juce::Colour LayerModel::colourAt (int x, int y) const
{
    const auto layer = layerAt ((float) x + 0.5f, (float) y + 0.5f);
    auto colour = (layer & 2) != 0 ? panelAt (y) : backgroundAt (x, y);

    if ((layer & 1) != 0)
        colour = colour.overlaidWith (juce::Colours::black.withAlpha (0.35f));

    if ((layer & 4) != 0)
        colour = colour.overlaidWith (base.withAlpha (0.8f));

    return colour;
}

int LayerModel::layerAt (float x, float y) const
{
    const auto inPanel = y >= 0.47f * (float) height;
    const auto inWave = ! inPanel && isInWave (x, y);
    const auto inFooter = y >= (float) (height - 48);
    return (inWave ? 1 : 0) | (inPanel ? 2 : 0) | (inFooter ? 4 : 0);
}

// Looks around the pixel rather than measuring a distance, so that steep stretches of the wave
// outline count as edges as well as flat ones.
bool LayerModel::isNearLayerEdge (int x, int y) const
{
    const auto centreX = (float) x + 0.5f;
    const auto centreY = (float) y + 0.5f;
    const auto layer = layerAt (centreX, centreY);
    constexpr float reach = 2.5f;

    for (auto dx : { -reach, 0.0f, reach })
        for (auto dy : { -reach, 0.0f, reach })
            if (layerAt (centreX + dx, centreY + dy) != layer)
                return true;

    return false;
}

//==============================================================================
int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return std::max (
        { std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
          std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

namespace
{
struct Rgb
{
    float r, g, b;

    static Rgb between (juce::Colour from, juce::Colour to)
    {
        return { (float) to.getRed() - (float) from.getRed(), (float) to.getGreen() - (float) from.getGreen(),
                 (float) to.getBlue() - (float) from.getBlue() };
    }

    float dot (Rgb other) const { return r * other.r + g * other.g + b * other.b; }
    Rgb minus (Rgb other, float scale) const
    {
        return { r - other.r * scale, g - other.g * scale, b - other.b * scale };
    }
    float length() const { return std::sqrt (dot (*this)); }
};
} // namespace

std::vector<PixelMismatch> compareLayers (const juce::Image& painted, const LayerModel& model,
                                          const std::vector<juce::Rectangle<int>>& areasToSkip, int gridStep,
                                          int tolerance)
{
    std::vector<PixelMismatch> mismatches;

    for (int y = gridStep / 2; y < painted.getHeight(); y += gridStep)
    {
        for (int x = gridStep / 2; x < painted.getWidth(); x += gridStep)
        {
            const auto skipped = std::any_of (areasToSkip.begin(), areasToSkip.end(),
                                              [x, y] (auto area) { return area.expanded (3).contains (x, y); });

            if (skipped || model.isNearLayerEdge (x, y))
                continue;

            const auto expected = model.colourAt (x, y);
            const auto actual = painted.getPixelAt (x, y);

            if (largestChannelDifference (expected, actual) > tolerance)
                mismatches.push_back ({ x, y, expected, actual });
        }
    }

    return mismatches;
}

TextComparison compareText (const juce::Image& painted, const LayerModel& model, const ExpectedText& expected)
{
    // Drawn at the same coordinates as in the editor, so the glyphs land on the same pixels.
    const auto area = expected.area.getIntersection (painted.getBounds());

    if (area.isEmpty())
        return { 0.0f, 0.0f, 0 };

    juce::Image reference (juce::Image::ARGB, area.getRight(), area.getBottom(), true, juce::SoftwareImageType());

    {
        juce::Graphics g (reference);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (JuceCompat::fontOfHeight (expected.fontHeight));
        g.drawText (expected.text, expected.area, expected.justification, true);
    }

    // Differences in coverage below this are rounding in the renderer and in the layer model.
    constexpr float coverageNoise = 0.1f;
    constexpr float colourNoise = 16.0f;

    TextComparison result { 0.0f, 0.0f, 0 };

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (model.isNearLayerEdge (x, y))
                continue;

            // A pixel of text is the layers blended towards the text colour by its coverage.
            const auto layers = model.colourAt (x, y);
            const auto ink = Rgb::between (layers, layers.overlaidWith (expected.colour));

            if (ink.dot (ink) < 1.0f)
                continue;

            const auto found = Rgb::between (layers, painted.getPixelAt (x, y));
            const auto coverage = found.dot (ink) / ink.dot (ink);
            const auto referenceCoverage = reference.getPixelAt (x, y).getFloatRed();

            result.referenceInk += referenceCoverage;
            result.misplacedInk += std::max (0.0f, std::abs (coverage - referenceCoverage) - coverageNoise);

            if (found.minus (ink, coverage).length() > colourNoise)
                ++result.offColourPixels;
        }
    }

    return result;
}

std::vector<ExpectedText> expectedTexts (const DelaySuiteEditor& editor, const ExpectedModeLook& look,
                                         const juce::String& readout)
{
    const auto w = editor.getWidth();
    const auto h = editor.getHeight();
    const auto white = juce::Colours::white;
    const juce::Colour labelColour (0xff24343d);

    std::vector<ExpectedText> texts {
        { "morvels", 30.0f, { 36, 26, 300, 40 }, juce::Justification::centredLeft, white },
        { "three ways to leave a morvel", 11.0f, { 38, 63, 300, 20 }, juce::Justification::centredLeft, white },
        { look.description,
          14.0f,
          { 36, 140, w - 72, 30 },
          juce::Justification::centredLeft,
          juce::Colour (look.accent) },
        { readout, 12.0f, { w - 360, 300, 320, 25 }, juce::Justification::centredRight, white.withAlpha (0.75f) },
        { "QUILLMERE AUDIO / MORVELS 0.1.3",
          10.0f,
          { 30, h - 36, 300, 20 },
          juce::Justification::centredLeft,
          white.withAlpha (0.8f) },
        { "WINDOWS VST3 / BETA",
          10.0f,
          { w - 280, h - 36, 250, 20 },
          juce::Justification::centredRight,
          white.withAlpha (0.8f) },
    };

    const std::array<const char*, 6> labels { "time", "repeats", look.characterLabel, "drift", "spread", "mix" };

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto bounds = editor.rotarySliders[i].getBounds();
        texts.push_back ({ labels[i],
                           15.0f,
                           { bounds.getX(), bounds.getY() - 24, bounds.getWidth(), 20 },
                           juce::Justification::centred,
                           labelColour });
    }

    const auto outputBounds = editor.outputSlider.getBounds();
    texts.push_back ({ "output trim",
                       15.0f,
                       { outputBounds.getX(), outputBounds.getY() - 22, outputBounds.getWidth(), 18 },
                       juce::Justification::centred,
                       labelColour });

    return texts;
}

juce::String describe (const std::vector<PixelMismatch>& mismatches)
{
    juce::String text;

    for (size_t i = 0; i < std::min<size_t> (mismatches.size(), 6); ++i)
    {
        const auto& m = mismatches[i];
        text << "(" << m.x << ", " << m.y << "): expected " << m.expected.toDisplayString (true) << ", painted "
             << m.actual.toDisplayString (true) << "\n";
    }

    return text;
}
