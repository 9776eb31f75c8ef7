/*
 * Draws the input and output of a render into one image on a shared time axis. drawWaveforms takes
 * the longer of the two lengths as the full width, lays down the time grid and labels, then has
 * drawTrace stroke each signal's peaks into one or two stacked panels. Because both traces use the
 * same sample-to-pixel mapping, an output that rings on after the input shows as a trace that
 * continues past the other's end.
 */
#include "tools/render/WaveformPlot.h"

#include "common/JuceCompat.h"

namespace kelmsfold::render
{
namespace
{
const juce::Colour background { 0xff15181c };
const juce::Colour gridColour { 0xff2c3138 };
const juce::Colour textColour { 0xffc8ccd2 };
const juce::Colour inputColour { 0xff7a8088 };
const juce::Colour outputColour { 0xfff0a860 };

// One tick per second, per tenth of a second for short renders, and for long ones the shortest
// round step that leaves room for the labels.
double tickStep (double seconds)
{
    if (seconds <= 2.0)
        return 0.1;

    // At most 30 intervals fit: 45 s gives 45 at a step of 1 but 22.5 at 2, so ticks come every 2
    // s. The list holds up to 9000 s.
    for (const auto step : { 1.0, 2.0, 5.0, 10.0, 30.0, 60.0, 120.0, 300.0 })
        if (seconds / step <= 30.0)
            return step;

    return 600.0;
}

// Min/max of each pixel column, drawn as vertical strokes.
void drawTrace (juce::Graphics& g, const WaveformEnvelope& audio, int channel, juce::int64 totalSamples,
                juce::Rectangle<float> area, juce::Colour colour)
{
    if (channel >= audio.getNumChannels() || audio.getLength() == 0)
        return;

    g.setColour (colour);
    const auto columns = static_cast<int> (area.getWidth());

    for (int x = 0; x < columns; ++x)
    {
        // Multiplying before dividing, in 64 bits, makes each column end where the next begins, so
        // no sample is dropped or counted twice.
        const auto first = x * totalSamples / columns;
        const auto last = std::min (audio.getLength(), (x + 1) * totalSamples / columns);

        // Nothing is drawn past the end of the shorter signal, nor in columns that get no sample
        // when there are fewer samples than pixels.
        if (first >= last)
            continue;

        const auto range = audio.rangeOf (channel, first, last);
        const auto toY = [&area] (float v)
        { return area.getCentreY() - juce::jlimit (-1.0f, 1.0f, v) * area.getHeight() * 0.5f; };
        // Y grows downwards, so the maximum is the top of the stroke. The extra pixel keeps
        // silence visible as a line.
        g.drawVerticalLine (static_cast<int> (area.getX()) + x, toY (range.getEnd()), toY (range.getStart()) + 1.0f);
    }
}
} // namespace

juce::Image drawWaveforms (const WaveformEnvelope& input, const WaveformEnvelope& output, double sampleRate, int width,
                           int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // At least one sample, so that two empty signals do not make the tick positions divide by
    // zero.
    const auto totalSamples = std::max<juce::int64> (1, std::max (input.getLength(), output.getLength()));
    const auto seconds = static_cast<double> (totalSamples) / sampleRate;
    const auto plotArea =
        juce::Rectangle<float> (70.0f, 40.0f, static_cast<float> (width) - 100.0f, static_cast<float> (height) - 90.0f);
    // Channels after the second get no panel. If only one signal is stereo, drawTrace leaves the
    // mono one out of the right panel.
    const auto numPanels = std::max (input.getNumChannels(), output.getNumChannels()) > 1 ? 2 : 1;
    const auto panelHeight = plotArea.getHeight() / static_cast<float> (numPanels);

    g.setFont (JuceCompat::fontOfHeight (14.0f));
    g.setColour (textColour);
    g.drawText ("input", 70, 10, 100, 20, juce::Justification::centredLeft);
    g.setColour (outputColour);
    g.drawText ("output", 150, 10, 100, 20, juce::Justification::centredLeft);

    const auto step = tickStep (seconds);

    // The small margin keeps the tick at the very end when repeated adding of 0.1 lands just above
    // it.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        const auto x = plotArea.getX() + static_cast<float> (t / seconds) * plotArea.getWidth();
        g.setColour (gridColour);
        g.drawVerticalLine (static_cast<int> (x), plotArea.getY(), plotArea.getBottom());
        g.setColour (textColour);
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", static_cast<int> (x) - 30,
                    static_cast<int> (plotArea.getBottom()) + 6, 60, 20, juce::Justification::centred);
    }

    for (int panel = 0; panel < numPanels; ++panel)
    {
        const auto area = plotArea.withY (plotArea.getY() + panelHeight * static_cast<float> (panel))
                              .withHeight (panelHeight)
                              .reduced (0.0f, 6.0f);
        g.setColour (gridColour);
        g.drawHorizontalLine (static_cast<int> (area.getCentreY()), area.getX(), area.getRight());
        g.setColour (textColour);
        g.drawText (numPanels == 1 ? "mono" : (panel == 0 ? "left" : "right"), 8,
                    static_cast<int> (area.getCentreY()) - 10, 56, 20, juce::Justification::centredLeft);

        drawTrace (g, input, panel, totalSamples, area, inputColour.withAlpha (0.8f));
        // Drawn second and partly transparent, so the input still shows through where the two
        // overlap.
        drawTrace (g, output, panel, totalSamples, area, outputColour.withAlpha (0.75f));
    }

    return image;
}
} // namespace kelmsfold::render
