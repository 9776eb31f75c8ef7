#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The look of each delay mode: the colours the editor paints in, the line that describes the
// mode and the name its "character" knob goes by. Indexed like the "mode" choice.
struct ModeTheme
{
    juce::Colour accent;
    juce::Colour base;
    const char* description;
    const char* characterLabel;
};

namespace ModeThemes
{
inline const std::array<ModeTheme, 3>& all()
{
    static const std::array<ModeTheme, 3> themes { {
        { juce::Colour (0xffffb7ad), juce::Colour (0xff342b3a), "wispmark / echoes become memories", "memory" },
        { juce::Colour (0xff7de1c6), juce::Colour (0xff12383d), "swellrow / let the rhythm breathe", "tide" },
        { juce::Colour (0xffffc568), juce::Colour (0xff352117), "glimmet / patterns of light", "light" },
    } };

    return themes;
}

/** The theme of a mode index. Anything but 0 and 1 gets the last theme, so an out-of-range
    index still paints something sensible.
*/
inline const ModeTheme& forMode (int mode)
{
    const auto& themes = all();

    if (mode == 0 || mode == 1)
        return themes[(size_t) mode];

    return themes[2];
}
} // namespace ModeThemes

// Colours that do not change with the mode.
namespace EditorPalette
{
inline const juce::Colour panelTint { 0xff8a7b6b }; // warms the bottom of the lower panel
inline const juce::Colour sliderLabel { 0xff24343d };
} // namespace EditorPalette
