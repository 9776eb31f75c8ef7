#pragma once

#include "tools/render/RenderOptions.h"
#include "tools/render/Result.h"

#include <ostream>

namespace kelmsfold::render
{
// Runs one job of the command-line host. Results go to out; errors to err as one line each.
// defaultBundle is the plug-in loaded when no --plugin names one (or why there is none).
// Call on the message thread.
int runJob (const RenderOptions& options, const Result<juce::File>& defaultBundle, std::ostream& out,
            std::ostream& err);
} // namespace kelmsfold::render
