#include "tools/host/ClapLibrary.h"

#include <dlfcn.h>

namespace kelmsfold::host
{
// Every symbol resolved at once, so that a module missing one fails here and not in the middle
// of a render; kept to itself, so that two modules' copies of a library never mix.
ClapLibraryHandle openClapLibrary (const juce::File& file, juce::String& error)
{
    auto* handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        error = "cannot load " + file.getFullPathName() + ": " + juce::String::fromUTF8 (dlerror());

    return handle;
}

void* clapLibrarySymbol (ClapLibraryHandle library, const char* name) { return dlsym (library, name); }

void closeClapLibrary (ClapLibraryHandle library) { dlclose (library); }
} // namespace kelmsfold::host
