/*
 * Writes the closing lines from what the tail and the quantiser have gathered, so it has to run
 * after the last frames have gone through both.
 */
#include "tools/render/report/LevelReport.h"

namespace kelmsfold::render
{
void reportLevels (const TailEnd& tail, const OutputLevels& levels, SampleFormat format, std::ostream& err)
{
    if (const auto summary = tail.summary())
        err << "kelmsfold-render: " << *summary << '\n';

    if (const auto warning = tail.warning())
        err << "kelmsfold-render: " << *warning << '\n';

    err << "kelmsfold-render: peak " << decibelsText (levels.peak) << " dBFS";

    // Only the conversion to PCM counts clipped samples; for floats the number would be a 0 that
    // says nothing.
    if (format != SampleFormat::float32)
        err << ", " << levels.clipped << " sample" << (levels.clipped == 1 ? "" : "s") << " clipped";

    err << std::endl;

    if (levels.nonFinite > 0)
        err << "kelmsfold-render: warning: the plug-in produced " << levels.nonFinite << " non-finite sample"
            << (levels.nonFinite == 1 ? "" : "s") << "; written as 0" << std::endl;
}
} // namespace kelmsfold::render
