#pragma once

namespace kelmsfold::render
{
// From now on Ctrl-C, a request to terminate and a closed terminal (SIGINT, SIGTERM, SIGHUP; on
// Windows Ctrl-C and Ctrl-Break) only set a flag, which the render loop reads between blocks and
// the job before it writes or commits a file, so that it removes its unfinished files before it
// stops (exit code 130 for each). A second such signal, of any of these kinds, removes the
// unfinished files (UnfinishedFile) and ends the process at once. A signal that the process
// inherited as ignored (nohup, a script's background job) stays ignored. A file that would pass
// the process's size limit becomes a failed write instead of ending the process.
void catchInterruptions();

// Whether an interruption arrived since catchInterruptions().
bool interruptionRequested();
} // namespace kelmsfold::render
