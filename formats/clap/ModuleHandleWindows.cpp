// The Windows module's DllMain: the framework is told which module it lives in, as its own
// plug-in wrappers tell it, so that the windows and resources it registers are the module's and
// not the host program's.

#include <juce_core/juce_core.h>

#include <windows.h>

extern "C" BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH)
        juce::Process::setCurrentModuleInstanceHandle (instance);

    return TRUE;
}
