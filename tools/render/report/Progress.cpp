/*
 * Draws a progress bar on stderr, rewriting one line with a carriage return. It draws only when
 * asked for and when stderr is a terminal, so redirected output gets no bar.
 */
#include "tools/render/report/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
# include <io.h>
#else
# include <unistd.h>
#endif

namespace kelmsfold::render
{
namespace
{
bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (fileno (stderr)) != 0;
#endif
}
} // namespace

Progress::Progress (bool wanted) :
    enabled (wanted && stderrIsTerminal())
{
}

Progress::~Progress() { finish(); }

void Progress::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = std::clamp (static_cast<int> (fraction * 100.0), 0, 100);

    // Fractions of 0.421 and then 0.425 both come to 42, so the bar is drawn once.
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    const auto filled = static_cast<size_t> (percent * width / 100);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string (filled, '#').c_str(),
                  std::string (static_cast<size_t> (width) - filled, '.').c_str(), percent);
    std::fflush (stderr);
}

void Progress::finish()
{
    if (enabled && lastPercent >= 0)
        std::fprintf (stderr, "\n");

    // Marks that no bar stands on the line, so the destructor adds no second newline after an
    // explicit finish().
    lastPercent = -1;
}
} // namespace kelmsfold::render
