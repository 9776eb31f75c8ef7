#pragma once

namespace kelmsfold::render
{
// A progress bar on stderr when stderr is a terminal, nothing otherwise.
class Progress
{
public:
    explicit Progress (bool wanted);
    ~Progress();

    void update (double fraction);

    // Ends the bar's line so that the next message starts on a line of its own.
    void finish();

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};
} // namespace kelmsfold::render
