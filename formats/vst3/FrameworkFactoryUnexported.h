#pragma once

// Read first by the framework's VST3 wrapper on Windows (cmake/FormatLayers.cmake). The wrapper
// defines its entry point with the SDK's SMTG_EXPORT_SYMBOL, which on Windows is dllexport; the
// build renames that entry point to juceGetPluginFactory, and without this it would be exported
// under that name beside the project's GetPluginFactory. Here the SDK's platform header is read
// first and the macro emptied, so that the wrapper's declarations and definition export nothing
// (the wrapper's InitDll and ExitDll name dllexport themselves, and stay exported).

#include <pluginterfaces/base/fplatform.h>

#undef SMTG_EXPORT_SYMBOL
#define SMTG_EXPORT_SYMBOL
