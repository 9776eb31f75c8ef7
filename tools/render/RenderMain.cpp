#include "common/XDisplay.h"
#include "tools/render/DefaultBundle.h"
#include "tools/render/RenderJob.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

namespace
{
int runTool (int argc, char* argv[])
{
    using namespace kelmsfold::render;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());

    if (! parsed.ok())
    {
        std::cerr << "kelmsfold-render: error: " << parsed.problem().message << '\n' << usage();
        return parsed.problem().exitCode;
    }

    if (parsed.value().job == Job::help)
    {
        std::cout << help();
        return success;
    }

    // The message manager must exist for plug-ins to be created on this thread.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle =
        findDefaultBundle (juce::File::getSpecialLocation (juce::File::currentExecutableFile), parsed.value().form);
    return runJob (parsed.value(), bundle, std::cout, std::cerr);
}
} // namespace

int main (int argc, char* argv[])
{
    // The tool shows no window, but every JUCE plug-in opens an X display as it loads: without
    // one to open, a render does not end with the X server of whoever started it.
    kelmsfold::withholdXDisplay();

    // The jobs report their own failures; this is the last guard for what escapes them.
    try
    {
        return runTool (argc, argv);
    }
    catch (...)
    {
        std::fputs ("kelmsfold-render: error: unexpected failure\n", stderr);
        return kelmsfold::render::failure;
    }
}
