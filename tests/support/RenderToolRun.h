#pragma once

#include <juce_core/juce_core.h>

// The built kelmsfold-render run as a user runs it, in a process of its own.
namespace render_tool
{
struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs a command to its end (two minutes at most).
inline RunResult runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    RunResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

// What runs this build's programs: nothing in a native build, the toolchain's emulator (qemu for
// arm64) in a cross build, which the kernel here cannot run directly.
inline juce::StringArray emulator()
{
#ifdef KELMSFOLD_TEST_EMULATOR
    return juce::StringArray::fromTokens (KELMSFOLD_TEST_EMULATOR, ";", "");
#else
    return {};
#endif
}

inline bool underEmulator() { return ! emulator().isEmpty(); }

inline juce::StringArray joined (juce::StringArray first, const juce::StringArray& rest)
{
    first.addArray (rest);
    return first;
}

// The command line that starts a program of this build.
inline juce::StringArray programWith (const juce::File& program, const juce::StringArray& arguments)
{
    auto command = emulator();
    command.add (program.getFullPathName());
    command.addArray (arguments);
    return command;
}

inline juce::StringArray toolWith (const juce::StringArray& arguments)
{
    return programWith (juce::File (KELMSFOLD_RENDER_TOOL), arguments);
}

inline RunResult run (const juce::StringArray& arguments) { return runCommand (toolWith (arguments)); }

// The tool through sh under a ulimit ("-f 200": files up to 200 blocks of 512 bytes).
inline RunResult runUnderLimit (const juce::String& limit, const juce::StringArray& arguments)
{
    return runCommand (joined ({ "/bin/sh", "-c", "ulimit " + limit + "; exec \"$0\" \"$@\"" }, toolWith (arguments)));
}
} // namespace render_tool
