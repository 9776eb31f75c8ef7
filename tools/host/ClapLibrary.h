#pragma once

#include <juce_core/juce_core.h>

namespace kelmsfold::host
{
// A .clap file opened as the system opens shared libraries (dlopen, LoadLibrary), each system's
// way in a file of its own. A null handle is a module that did not load; error then says why.
using ClapLibraryHandle = void*;

ClapLibraryHandle openClapLibrary (const juce::File& file, juce::String& error);

// The address of the library's exported symbol of that name, null when it has none.
void* clapLibrarySymbol (ClapLibraryHandle library, const char* name);

void closeClapLibrary (ClapLibraryHandle library);
} // namespace kelmsfold::host
