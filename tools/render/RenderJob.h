#pragma once

#include "tools/render/RenderOptions.h"

#include <ostream>

namespace kelmsfold::render
{
// Exit codes: 0 success, 1 a failure while working (files, plug-in, memory), 2 a bad command line or
// value, 130 interrupted (Ctrl-C or a request to terminate), as shells report a death by SIGINT.
enum ExitCode
{
    success = 0,
    failure = 1,
    badUsage = 2,
    interrupted = 130
};

// Runs one job of the command-line host. Results go to out; errors to err as one line each.
// Call on the message thread.
int runJob (const RenderOptions& options, const juce::File& defaultBundle, std::ostream& out, std::ostream& err);
} // namespace kelmsfold::render
