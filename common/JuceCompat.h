#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place where the code base bridges JUCE 7 and JUCE 8. Everything else calls these
// helpers instead of testing JUCE_MAJOR_VERSION itself.
namespace JuceCompat
{
/** A plain font of the default typeface with the given height. JUCE 8 builds fonts from
    FontOptions (its Font (float) constructor is deprecated); JUCE 7 has no FontOptions.
*/
inline juce::Font fontOfHeight (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
   #else
    return juce::Font (height);
   #endif
}
} // namespace JuceCompat
