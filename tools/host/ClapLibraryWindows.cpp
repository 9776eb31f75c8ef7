#include "tools/host/ClapLibrary.h"

#include <windows.h>

namespace kelmsfold::host
{
// The module's own folder is searched first for the DLLs it needs, as for a program, so that a
// plug-in's libraries beside it are found. A module that fails to load says so in the error, not
// in a dialog box of the system's: the tool runs unattended.
ClapLibraryHandle openClapLibrary (const juce::File& file, juce::String& error)
{
    DWORD previousMode = 0;
    SetThreadErrorMode (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    auto* module = LoadLibraryExW (file.getFullPathName().toWideCharPointer(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto failure = GetLastError();
    SetThreadErrorMode (previousMode, nullptr);

    if (module == nullptr)
    {
        wchar_t text[256] = {};
        FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, failure, 0, text, 256,
                        nullptr);
        error = "cannot load " + file.getFullPathName() + ": " + juce::String (text).trim();
    }

    return module;
}

void* clapLibrarySymbol (ClapLibraryHandle library, const char* name)
{
    // GetProcAddress hands every export, data such as clap_entry included, as a function pointer.
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name));
}

void closeClapLibrary (ClapLibraryHandle library) { FreeLibrary (static_cast<HMODULE> (library)); }
} // namespace kelmsfold::host
