// The bundle the render tool reports for a scanned VST3 plug-in, from the module path JUCE 8's
// hosting gives and the bundle path JUCE 7's gives.

#include "tools/host/Vst3BundlePath.h"

#include <gtest/gtest.h>

namespace
{
struct BundleCase
{
    const char* reported;
    const char* bundle;
};
} // namespace

TEST (Vst3BundlePath, TheModuleInsideABundleIsReportedAsTheBundle)
{
    const BundleCase cases[] = {
        // JUCE 8 on Linux: the module.
        { "/usr/lib/vst3/KelmsfoldDelays.vst3/Contents/x86_64-linux/KelmsfoldDelays.so",
          "/usr/lib/vst3/KelmsfoldDelays.vst3" },
        { "/home/u/.vst3/Other.vst3/Contents/aarch64-linux/Other.so", "/home/u/.vst3/Other.vst3" },
        // JUCE 7: the bundle, as it is.
        { "/usr/lib/vst3/KelmsfoldDelays.vst3", "/usr/lib/vst3/KelmsfoldDelays.vst3" },
        // Not a module in a bundle's Contents folder: left alone.
        { "/opt/plugins/KelmsfoldDelays.so", "/opt/plugins/KelmsfoldDelays.so" },
        { "/opt/KelmsfoldDelays.vst3/Resources/x86_64-linux/KelmsfoldDelays.so",
          "/opt/KelmsfoldDelays.vst3/Resources/x86_64-linux/KelmsfoldDelays.so" },
        { "/opt/Contents/x86_64-linux/KelmsfoldDelays.so", "/opt/Contents/x86_64-linux/KelmsfoldDelays.so" },
        { "/Contents/x86_64-linux/KelmsfoldDelays.so", "/Contents/x86_64-linux/KelmsfoldDelays.so" },
        // An LV2 plug-in's identifier is its URI, no path.
        { "https://quillmere-audio.invalid/plugins/KelmsfoldDelays",
          "https://quillmere-audio.invalid/plugins/KelmsfoldDelays" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kelmsfold::host::vst3BundleOf (c.reported), juce::String (c.bundle)) << c.reported;
}
