#pragma once

#include "tools/render/RenderOptions.h"
#include "tools/render/output/SampleQuantiser.h"
#include "tools/render/output/TailEnd.h"

#include <ostream>

namespace kelmsfold::render
{
// What a finished render tells the user on stderr: the automatic tail's length and why it ended, a
// tail that ends loud, the peak and, for PCM, the samples clipped, and non-finite samples from the
// plug-in.
void reportLevels (const TailEnd& tail, const OutputLevels& levels, SampleFormat format, std::ostream& err);
} // namespace kelmsfold::render
