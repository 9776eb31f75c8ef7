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

inline juce::StringArray toolWith (const juce::StringArray& arguments)
{
    juce::StringArray command { juce::File (KELMSFOLD_RENDER_TOOL).getFullPathName() };
    command.addArray (arguments);
    return command;
}

inline RunResult run (const juce::StringArray& arguments) { return runCommand (toolWith (arguments)); }

// The tool through sh under a ulimit ("-f 200": files up to 200 blocks of 512 bytes).
inline RunResult runUnderLimit (const juce::String& limit, const juce::StringArray& arguments)
{
    juce::StringArray command { "/bin/sh", "-c", "ulimit " + limit + "; exec \"$0\" \"$@\"" };
    command.addArray (toolWith (arguments));
    return runCommand (command);
}
} // namespace render_tool
