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

// Min/max of each pixel column, drawn as vertical strokes.
void drawTrace (juce::Graphics& g, const juce::AudioBuffer<float>& audio, int channel, int totalSamples,
                juce::Rectangle<float> area, juce::Colour colour)
{
    if (channel >= audio.getNumChannels() || audio.getNumSamples() == 0)
        return;

    g.setColour (colour);
    const auto* data = audio.getReadPointer (channel);
    const auto columns = static_cast<int> (area.getWidth());

    for (int x = 0; x < columns; ++x)
    {
        const auto first = static_cast<int> (static_cast<juce::int64> (x) * totalSamples / columns);
        const auto last = std::min (audio.getNumSamples(),
                                    static_cast<int> (static_cast<juce::int64> (x + 1) * totalSamples / columns));

        if (first >= last)
            continue;

        const auto range = juce::FloatVectorOperations::findMinAndMax (data + first, last - first);
        const auto toY = [&area] (float v)
        { return area.getCentreY() - juce::jlimit (-1.0f, 1.0f, v) * area.getHeight() * 0.5f; };
        g.drawVerticalLine (static_cast<int> (area.getX()) + x, toY (range.getEnd()), toY (range.getStart()) + 1.0f);
    }
}
} // namespace

juce::Image drawWaveforms (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                           double sampleRate, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const auto totalSamples = std::max (1, std::max (input.getNumSamples(), output.getNumSamples()));
    const auto seconds = totalSamples / sampleRate;
    const auto plotArea =
        juce::Rectangle<float> (70.0f, 40.0f, static_cast<float> (width) - 100.0f, static_cast<float> (height) - 90.0f);
    const auto numPanels = std::max (input.getNumChannels(), output.getNumChannels()) > 1 ? 2 : 1;
    const auto panelHeight = plotArea.getHeight() / static_cast<float> (numPanels);

    g.setFont (JuceCompat::fontOfHeight (14.0f));
    g.setColour (textColour);
    g.drawText ("input", 70, 10, 100, 20, juce::Justification::centredLeft);
    g.setColour (outputColour);
    g.drawText ("output", 150, 10, 100, 20, juce::Justification::centredLeft);

    // One tick per second, or per tenth of a second for short renders.
    const auto step = seconds > 2.0 ? 1.0 : 0.1;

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
        drawTrace (g, output, panel, totalSamples, area, outputColour.withAlpha (0.75f));
    }

    return image;
}
} // namespace kelmsfold::render
