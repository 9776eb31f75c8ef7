#pragma once

#include "tools/render/RenderOptions.h"
#include "tools/render/Result.h"

namespace kelmsfold::render
{
// Whether the files named on the command line can be used as they are; if not, a badUsage problem
// before anything is read or written. Every file the tool reads or writes must be a file of its own
// (the same file reached by another path, through "..", or through a symbolic link counts as the
// same), so that a render never overwrites its input or one of its outputs another; and each file
// the tool writes must carry its format's extension, so that audio is never written under a
// picture's name or the other way round. The folder of each file written must exist (a failure,
// not a mistake of usage, as when it is found missing later).
Status checkFiles (const RenderOptions& options);
} // namespace kelmsfold::render
