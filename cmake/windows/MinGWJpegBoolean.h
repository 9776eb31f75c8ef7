#pragma once

// Read before JUCE's graphics module when it is built with MinGW-w64 against the system's
// libjpeg. Windows' headers already define `boolean` (as unsigned char, as libjpeg's Windows
// build does), so libjpeg's headers, which JUCE reads inside a namespace of its own, do not
// declare it there again; JUCE's JPEG code then names it in that namespace.
namespace juce::jpeglibNamespace
{
typedef unsigned char boolean;
}
