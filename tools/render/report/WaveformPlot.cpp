/*
 * Paints two envelopes into one picture on a shared time scale: the longer one spans the full plot
 * width, and ticks, traces and marks place themselves by the same proportion. The plot rectangle
 * is worked out first and everything else is laid out around it. Tick spacing depends on the
 * measured width of the labels, so the step, the label text and the font height belong together.
 * Later drawing covers earlier drawing, which makes the order grid, traces, marks significant.
 */
#include "tools/render/report/WaveformPlot.h"

#include "common/JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kelmsfold::render
{
namespace
{
const juce::Colour background { 0xff15181c };
const juce::Colour gridColour { 0xff2c3138 };
const juce::Colour faintGridColour { 0xff1f2328 };
const juce::Colour textColour { 0xffc8ccd2 };
const juce::Colour dimTextColour { 0xff8a9099 };
const juce::Colour inputColour { 0xff7a8088 };
const juce::Colour outputColour { 0xfff0a860 };
const juce::Colour markColour { 0xff62b6e8 };

constexpr float labelFontHeight = 13.0f;
constexpr int markLabelRows = 3;
constexpr int markRowHeight = 15;

// Lays the text out on one line without drawing it; the -1 takes in all glyphs and the true counts
// spaces as well.
float widthOf (const juce::String& text, float fontHeight)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (JuceCompat::fontOfHeight (fontHeight), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Min/max of each pixel column, drawn as vertical strokes.
void drawTrace (juce::Graphics& g, const WaveformEnvelope& audio, int channel, juce::int64 totalSamples,
                juce::Rectangle<float> area, juce::Colour colour)
{
    // A channel that one envelope lacks is skipped, so a mono input beside a stereo output appears
    // in the first panel only.
    if (channel >= audio.getNumChannels() || audio.getLength() == 0)
        return;

    g.setColour (colour);
    const auto columns = static_cast<int> (area.getWidth());

    for (int x = 0; x < columns; ++x)
    {
        // Multiplying before dividing keeps the columns gapless: each one ends where the next
        // begins. With 1000 samples over 400 columns, column 0 covers [0, 2) and column 1 covers
        // [2, 5). The product is 64-bit because totalSamples is.
        const auto first = x * totalSamples / columns;
        const auto last = std::min (audio.getLength(), (x + 1) * totalSamples / columns);

        // True for columns past the end of the shorter envelope, and for columns that get no
        // sample of their own when there are fewer samples than columns.
        if (first >= last)
            continue;

        const auto range = audio.rangeOf (channel, first, last);
        const auto toY = [&area] (float v)
        { return area.getCentreY() - juce::jlimit (-1.0f, 1.0f, v) * area.getHeight() * 0.5f; };
        // y grows downwards, so the highest sample gives the top of the stroke. The extra pixel
        // keeps silence visible, where both ends meet on the zero line.
        g.drawVerticalLine (static_cast<int> (area.getX()) + x, toY (range.getEnd()), toY (range.getStart()) + 1.0f);
    }
}

// Amplitude grid lines and labels at full scale, half (-6 dB) and zero.
void drawAmplitudeScale (juce::Graphics& g, juce::Rectangle<float> area)
{
    for (const auto level : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
    {
        // The same mapping as toY in drawTrace; change both together or the grid no longer matches
        // the traces.
        const auto y = static_cast<int> (std::round (area.getCentreY() - level * area.getHeight() * 0.5f));
        const bool isZero = std::equal_to<float>() (level, 0.0f);
        g.setColour (isZero ? gridColour : faintGridColour);
        g.drawHorizontalLine (y, area.getX(), area.getRight());
        g.setColour (dimTextColour);
        const auto text = isZero ? juce::String ("0") : (level > 0.0f ? "+" : "") + juce::String (level, 1);
        g.drawText (text, static_cast<int> (area.getX()) - 44, y - 8, 38, 16, juce::Justification::centredRight);
    }
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> plot, double seconds, int imageWidth)
{
    const auto step = timeTickStep (seconds, plot.getWidth());
    // The small addition saves a last tick that division puts just below a whole number: 0.3 / 0.1
    // comes out slightly under 3 and would lose its tick at the right edge.
    const auto ticks = static_cast<int> (std::floor (seconds / step + 1e-9));

    for (int i = 0; i <= ticks; ++i)
    {
        const auto t = step * i;
        const auto x = plot.getX() + static_cast<int> (std::round (t / seconds * plot.getWidth()));
        g.setColour (gridColour);
        g.drawVerticalLine (x, static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));
        g.drawVerticalLine (x, static_cast<float> (plot.getBottom()), static_cast<float> (plot.getBottom() + 5));
        g.setColour (textColour);
        const auto label = timeLabel (t, step);
        const auto labelWidth = static_cast<int> (std::ceil (widthOf (label, labelFontHeight))) + 4;
        // Centred on the tick, but pushed inwards at the picture's edges so that the text is not
        // cut off.
        const auto left = juce::jlimit (0, imageWidth - labelWidth, x - labelWidth / 2);
        g.drawText (label, left, plot.getBottom() + 7, labelWidth, 16, juce::Justification::centred);
    }
}

// Thin lines across the panels, labelled above them; a label that would touch the one before it
// in its row moves down a row.
void drawMarks (juce::Graphics& g, const std::vector<PlotMark>& marks, juce::Rectangle<int> plot,
                juce::int64 totalSamples, int imageWidth)
{
    // The right end of the last label in each row; the lowest int marks a row as still free.
    std::vector<int> rowEnds (markLabelRows, std::numeric_limits<int>::min());
    auto inOrder = marks;
    // Only each row's last end is remembered, so labels must be placed from left to right. The
    // stable sort keeps marks on the same frame in the order they were given.
    std::stable_sort (inOrder.begin(), inOrder.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });

    for (const auto& mark : inOrder)
    {
        const auto fraction = static_cast<double> (mark.frame) / static_cast<double> (totalSamples);
        // A mark beyond the last sample is held at the right edge of the plot.
        const auto x =
            plot.getX() + static_cast<int> (std::round (juce::jlimit (0.0, 1.0, fraction) * plot.getWidth()));
        g.setColour (markColour);
        g.drawVerticalLine (x, static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));

        const auto labelWidth = static_cast<int> (std::ceil (widthOf (mark.label, labelFontHeight - 1.0f))) + 6;
        const auto left = juce::jlimit (0, imageWidth - labelWidth, x - labelWidth / 2);
        size_t row = 0;

        // Takes the first row whose last label ends at or before this one's left edge. Three marks
        // on one frame land in rows 0, 1 and 2; the last row accepts whatever the others could
        // not.
        while (row + 1 < rowEnds.size() && rowEnds[row] > left)
            ++row;

        rowEnds[row] = left + labelWidth + 4;
        // Higher row numbers lie further up: with the plot's top at 95, row 0 starts at 76 and row
        // 2 at 46, still below the title, which ends at 36.
        const auto top = plot.getY() - 4 - markRowHeight * (1 + static_cast<int> (row)); // the first row nearest
        g.drawVerticalLine (x, static_cast<float> (top + markRowHeight - 2), static_cast<float> (plot.getY()));
        g.setFont (JuceCompat::fontOfHeight (labelFontHeight - 1.0f));
        g.setColour (markColour);
        g.drawText (mark.label, left, top, labelWidth, markRowHeight - 1, juce::Justification::centred);
    }
}
} // namespace

juce::Rectangle<int> plotAreaOf (int width, int height)
{
    // Leaves room for the title and the mark rows: 44 + 15 * 3 + 6 = 95. A 1600 by 900 picture
    // gets a plot of 1490 by 755 at (80, 95); the left margin holds the amplitude labels and the
    // bottom 50 pixels the time labels.
    const auto top = 44 + markRowHeight * markLabelRows + 6;
    return { 80, top, width - 110, height - top - 50 };
}

double timeTickStep (double seconds, int plotWidth)
{
    // Minutes and hours step in 1-2-5 too, but 30 minutes reads better than 50.
    static const double steps[] = { 0.001, 0.002, 0.005,  0.01,   0.02,   0.05,   0.1,     0.2,
                                    0.5,   1.0,   2.0,    5.0,    10.0,   20.0,   60.0,    120.0,
                                    300.0, 600.0, 1200.0, 1800.0, 3600.0, 7200.0, 18000.0, 36000.0 };

    // Steps run from small to large, so the first that fits gives the densest readable axis. For
    // 60 seconds over 1490 pixels, 2 s gives about 50 pixels and fails the minimum of 60; 5 s
    // gives about 124 and passes if the label is at most 100 wide.
    for (const auto step : steps)
    {
        const auto pixelsPerStep = step / seconds * plotWidth;
        // The last tick's label stands in for the widest, since later times have at least as many
        // digits.
        const auto widest = widthOf (timeLabel (std::floor (seconds / step) * step, step), labelFontHeight);

        if (pixelsPerStep >= std::max (60.0, static_cast<double> (widest) + 24.0))
            return step;
    }

    // Lengths too great for the table use its largest step, 10 hours.
    return steps[std::size (steps) - 1];
}

juce::String timeLabel (double seconds, double step)
{
    if (step < 60.0)
    {
        // Just enough decimals to tell neighbouring ticks apart: 0.05 gives 1.3, rounded up to 2.
        // The small subtraction stops an exact power of ten such as 0.01 from being rounded up to
        // one decimal too many.
        const auto decimals = step >= 1.0 ? 0 : static_cast<int> (std::ceil (-std::log10 (step) - 1e-9));
        return juce::String (seconds, decimals) + " s";
    }

    // Steps from here on are whole minutes, so rounding only removes floating-point error. 720
    // becomes "12:00" and 3900 becomes "1:05:00".
    const auto whole = static_cast<juce::int64> (std::llround (seconds));
    const auto twoDigits = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };

    if (whole < 3600)
        return juce::String (whole / 60) + ":" + twoDigits (whole % 60);

    return juce::String (whole / 3600) + ":" + twoDigits (whole / 60 % 60) + ":" + twoDigits (whole % 60);
}

juce::Image drawWaveforms (const WaveformEnvelope& input, const WaveformEnvelope& output, double sampleRate,
                           const PlotLabels& labels, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // At least 1, because two empty envelopes would otherwise lead to divisions by zero in the
    // axis and the marks.
    const auto totalSamples = std::max<juce::int64> (1, std::max (input.getLength(), output.getLength()));
    const auto seconds = static_cast<double> (totalSamples) / sampleRate;
    const auto plot = plotAreaOf (width, height);
    const auto plotArea = plot.toFloat();
    // Two panels at most: channels after the second are not drawn.
    const auto numPanels = std::max (input.getNumChannels(), output.getNumChannels()) > 1 ? 2 : 1;
    const auto panelHeight = plotArea.getHeight() / static_cast<float> (numPanels);

    g.setFont (JuceCompat::fontOfHeight (18.0f));
    g.setColour (textColour);
    g.drawText (labels.title, plot.getX(), 12, plot.getWidth() - 150, 24, juce::Justification::centredLeft, true);

    g.setFont (JuceCompat::fontOfHeight (14.0f));
    g.setColour (inputColour);
    g.drawText ("input", plot.getRight() - 130, 12, 55, 24, juce::Justification::centredRight);
    g.setColour (outputColour);
    g.drawText ("output", plot.getRight() - 65, 12, 65, 24, juce::Justification::centredRight);

    g.setFont (JuceCompat::fontOfHeight (labelFontHeight));
    drawTimeAxis (g, plot, seconds, width);

    for (int panel = 0; panel < numPanels; ++panel)
    {
        const auto area = plotArea.withY (plotArea.getY() + panelHeight * static_cast<float> (panel))
                              .withHeight (panelHeight)
                              .reduced (0.0f, 14.0f); // room between the panels' scale labels
        g.setFont (JuceCompat::fontOfHeight (labelFontHeight));
        drawAmplitudeScale (g, area);
        g.setColour (textColour);
        g.drawText (numPanels == 1 ? "mono" : (panel == 0 ? "left" : "right"), static_cast<int> (area.getX()) + 6,
                    static_cast<int> (area.getY()), 60, 16, juce::Justification::centredLeft);

        // The output goes over the input, and its transparency lets the input show through where
        // they overlap.
        drawTrace (g, input, panel, totalSamples, area, inputColour.withAlpha (0.8f));
        drawTrace (g, output, panel, totalSamples, area, outputColour.withAlpha (0.75f));
    }

    // Last, so that the mark lines stay visible across the traces.
    drawMarks (g, labels.marks, plot, totalSamples, width);
    return image;
}
} // namespace kelmsfold::render
