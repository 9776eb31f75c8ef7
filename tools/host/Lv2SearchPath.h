#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kelmsfold::host
{
/** The folders that LV2 hosts search for bundles, in their order, as lilv (the library most LV2
    hosts load plug-ins with) reads them: the folders of LV2_PATH when it is set (separated by ':',
    a leading ~ meaning the home folder; set but empty, none), otherwise Debian's lilv's own list:
    ~/.lv2, /usr/lib/<multiarch>/lv2 (x86_64-linux-gnu, aarch64-linux-gnu: the architecture
    built for), /usr/lib/lv2, /usr/local/lib/lv2. Of copies of a
    plug-in's URI, lilv takes the newest, and this order decides between equal ones
    (copyLilvLoads).
*/
juce::Array<juce::File> lv2SearchPath (const std::optional<juce::String>& lv2PathVariable, const juce::File& home);

// The same for this process's LV2_PATH and HOME.
juce::Array<juce::File> lv2SearchPath();
} // namespace kelmsfold::host
