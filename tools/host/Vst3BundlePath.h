#pragma once

#include <juce_core/juce_core.h>

namespace kelmsfold::host
{
// The VST3 bundle that holds a module, from the path a scan reports for a plug-in: JUCE 8 names
// the module inside the bundle (<bundle>.vst3/Contents/<architecture>/<module>), JUCE 7 the
// bundle itself, except on Windows where it is handed the module. Users install, move and name
// (--plugin) the bundle, so that is what the tool reports. A path that is not a module inside a
// bundle, or an identifier that is no path at all (an LV2 URI), comes back as it is.
juce::String vst3BundleOf (const juce::String& fileOrIdentifier);
} // namespace kelmsfold::host
