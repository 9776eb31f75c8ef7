#pragma once

#include "editor/DelaySuiteEditor.h"

#include <array>
#include <vector>

// What the editor's painting should look like, worked out independently of the editor with
// JUCE's own colour arithmetic, plus ways to compare a rendered image against it.

// The look of each mode, written out here rather than taken from the editor.
struct ExpectedModeLook
{
    juce::uint32 accent;
    juce::uint32 base;
    const char* description;
    const char* characterLabel;
};

extern const std::array<ExpectedModeLook, 3> expectedModeLooks;

// Calls the editor's paint into an image of its size, without its child controls.
juce::Image paintEditor (DelaySuiteEditor& editor);

// The filled layers of the picture: background gradient, wave, lower panel and footer band.
class LayerModel
{
public:
    LayerModel (int width, int height, int mode);

    // The colour of every filled layer at a pixel, before any text.
    juce::Colour colourAt (int x, int y) const;

    // True when the pixel lies within a few pixels of a boundary between layers, where
    // anti-aliasing makes the colour depend on exact coverage.
    bool isNearLayerEdge (int x, int y) const;

    float waveTopAt (float x) const;

private:
    juce::Colour backgroundAt (int x, int y) const;
    juce::Colour panelAt (int y) const;
    bool isInWave (float x, float y) const;
    int layerAt (float x, float y) const; // which of wave, panel and footer band cover a point

    int width, height;
    juce::Colour accent, base;
    std::vector<juce::Point<float>> waveCurve;
};

int largestChannelDifference (juce::Colour a, juce::Colour b);

struct PixelMismatch
{
    int x, y;
    juce::Colour expected, actual;
};

// Compares the filled layers on a grid of pixels, skipping layer edges and the given areas
// (where text sits).
std::vector<PixelMismatch> compareLayers (const juce::Image& painted, const LayerModel& model,
                                          const std::vector<juce::Rectangle<int>>& areasToSkip, int gridStep,
                                          int tolerance);

struct ExpectedText
{
    juce::String text;
    float fontHeight;
    juce::Rectangle<int> area;
    juce::Justification justification;
    juce::Colour colour;
};

struct TextComparison
{
    float referenceInk; // glyph coverage of the expected text drawn on its own, in pixels
    float misplacedInk; // coverage found where the expected text has none, or missing where it has some
    int offColourPixels; // pixels whose colour is no blend of the layers and the text colour
};

// Draws the expected text alone (white on black, same font, area and justification) and
// compares its coverage with the coverage found in the painted image over the modelled layers.
TextComparison compareText (const juce::Image& painted, const LayerModel& model, const ExpectedText& expected);

// Every text the editor paints, for an editor whose controls have their current bounds.
std::vector<ExpectedText> expectedTexts (const DelaySuiteEditor& editor, const ExpectedModeLook& look,
                                         const juce::String& readout);

juce::String describe (const std::vector<PixelMismatch>& mismatches);
