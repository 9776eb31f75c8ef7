#include "tools/render/RenderJob.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace kelmsfold::render;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage();
        return success;
    }

    const auto parsed = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());

    if (const auto* problem = std::get_if<CommandLineError> (&parsed))
    {
        std::cerr << "kelmsfold-render: error: " << problem->message << '\n' << usage();
        return badUsage;
    }

    // The message manager must exist for plug-ins to be created on this thread.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File defaultBundle { KELMSFOLD_DEFAULT_BUNDLE };
    return runJob (std::get<RenderOptions> (parsed), defaultBundle, std::cout, std::cerr);
}
