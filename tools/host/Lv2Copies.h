#pragma once

#include <juce_core/juce_core.h>

namespace kelmsfold::host
{
// The URIs of the plug-ins that a bundle folder's manifest declares, read with lilv as LV2 hosts
// read them.
juce::StringArray pluginsDeclaredBy (const juce::File& bundle);

/** The copy of the plug-in uri that lilv (the library most LV2 hosts, and JUCE's LV2 hosting,
    load plug-ins with) takes from these folders; none if no bundle there declares the URI.

    lilv reads the folders in turn, each folder's bundles in the directory's own order. A bundle
    that declares a URI met before replaces the earlier copy only when its version is higher
    (lv2:minorVersion, then lv2:microVersion, each read as C's atoi reads it; 0.0 unless both are
    given), and is ignored otherwise. So the copy taken is the one with the highest version, and
    of equal ones the first met: an old copy in ~/.lv2 loses to a newer one in /usr/lib/lv2.
*/
juce::File copyLilvLoads (const juce::String& uri, const juce::Array<juce::File>& folders);
} // namespace kelmsfold::host
