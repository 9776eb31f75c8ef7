#pragma once

namespace kelmsfold::render
{
// From now on Ctrl-C and a request to terminate only set a flag, which the render loop reads
// between blocks so that it can remove its unfinished files before it stops. A file that would
// pass the process's size limit becomes a failed write instead of ending the process.
void catchInterruptions();

// Whether an interruption arrived since catchInterruptions().
bool interruptionRequested();
} // namespace kelmsfold::render
