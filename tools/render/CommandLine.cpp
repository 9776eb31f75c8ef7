#include "tools/render/RenderOptions.h"

namespace kelmsfold::render
{
namespace
{
std::optional<ParameterAssignment> parseAssignment (const juce::String& text)
{
    const auto equals = text.indexOfChar ('=');

    if (equals <= 0)
        return std::nullopt;

    const auto parameter = text.substring (0, equals).trim();
    const auto value = text.substring (equals + 1).trim().unquoted();

    if (parameter.isEmpty() || value.isEmpty())
        return std::nullopt;

    return ParameterAssignment { parameter, value };
}

std::optional<SampleFormat> parseSampleFormat (const juce::String& text)
{
    if (text == "16")
        return SampleFormat::pcm16;

    if (text == "24")
        return SampleFormat::pcm24;

    if (text == "32f")
        return SampleFormat::float32;

    return std::nullopt;
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    // Every character must belong to the number: "12abc" and "1e" are refused.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);

    if (end == start || *end != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

juce::String usage()
{
    return "usage: kelmsfold-render [--plugin BUNDLE] (--input IN.wav | --demo) --output OUT.wav\n"
           "                        [--preset IN.vstpreset] [--set ID=VALUE]... [--at SECONDS:ID=VALUE]...\n"
           "                        [--host-bpm BPM] [--sample-rate HZ] [--block-size N] [--tail auto|SECONDS]\n"
           "                        [--bits 16|24|32f] [--plot OUT.png] [--save-preset OUT.vstpreset]\n"
           "       kelmsfold-render [--plugin BUNDLE] [--preset IN.vstpreset] [--set ID=VALUE]...\n"
           "                        --save-preset OUT.vstpreset\n"
           "       kelmsfold-render [--plugin BUNDLE] [--preset IN.vstpreset] --list-parameters\n"
           "       kelmsfold-render [--plugin BUNDLE] --bench SECONDS [--preset ...] [--set ...] [--sample-rate HZ]\n"
           "                        [--block-size N]\n"
           "       kelmsfold-render [--plugin BUNDLE] --version\n";
}

std::variant<RenderOptions, CommandLineError> parseCommandLine (const juce::StringArray& arguments,
                                                                const juce::File& workingDirectory)
{
    RenderOptions options;
    bool demo = false;
    bool listParameters = false;
    bool version = false;
    std::optional<double> bench;
    std::optional<juce::File> output;
    bool hostBpmGiven = false, tailGiven = false, plotGiven = false, atGiven = false, blockGiven = false,
         bitsGiven = false;

    const auto error = [] (const juce::String& message) { return CommandLineError { message }; };
    const auto file = [&workingDirectory] (const juce::String& path) { return workingDirectory.getChildFile (path); };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        const auto needsValue = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= arguments.size())
                return std::nullopt;

            return arguments[++i];
        };

        if (option == "--demo")
        {
            demo = true;
            continue;
        }

        if (option == "--list-parameters")
        {
            listParameters = true;
            continue;
        }

        if (option == "--version")
        {
            version = true;
            continue;
        }

        if (! option.startsWith ("--"))
            return error ("unexpected argument '" + option + "'");

        static const juce::StringArray optionsWithValue { "--plugin",      "--input", "--output",   "--plot",
                                                          "--set",         "--at",    "--host-bpm", "--sample-rate",
                                                          "--block-size",  "--tail",  "--bench",    "--preset",
                                                          "--save-preset", "--bits" };

        if (! optionsWithValue.contains (option))
            return error ("unknown option '" + option + "'");

        const auto value = needsValue();

        if (! value.has_value())
            return error (option + " needs a value");

        if (option == "--plugin")
        {
            options.plugin = file (*value);
        }
        else if (option == "--input")
        {
            options.input = file (*value);
        }
        else if (option == "--output")
        {
            output = file (*value);
        }
        else if (option == "--plot")
        {
            options.plot = file (*value);
            plotGiven = true;
        }
        else if (option == "--preset")
        {
            options.preset = file (*value);
        }
        else if (option == "--save-preset")
        {
            options.savePreset = file (*value);
        }
        else if (option == "--set")
        {
            const auto assignment = parseAssignment (*value);

            if (! assignment.has_value())
                return error ("--set takes ID=VALUE, not '" + *value + "'");

            options.sets.push_back (*assignment);
        }
        else if (option == "--at")
        {
            const auto colon = value->indexOfChar (':');
            const auto seconds = colon > 0 ? parseNumber (value->substring (0, colon)) : std::nullopt;

            if (! seconds.has_value() || *seconds < 0.0 || *seconds > maximumSeconds)
                return error ("--at takes SECONDS:ID=VALUE with SECONDS from 0 to 3600, not '" + *value + "'");

            const auto assignment = parseAssignment (value->substring (colon + 1));

            if (! assignment.has_value())
                return error ("--at takes SECONDS:ID=VALUE, not '" + *value + "'");

            options.timedSets.push_back ({ *seconds, *assignment });
            atGiven = true;
        }
        else if (option == "--host-bpm")
        {
            const auto bpm = parseNumber (*value);

            if (! bpm.has_value() || *bpm < 0.0 || *bpm > 999.0)
                return error ("--host-bpm takes a tempo from 0 to 999, not '" + *value + "'");

            options.hostBpm = *bpm;
            hostBpmGiven = true;
        }
        else if (option == "--sample-rate")
        {
            const auto rate = parseNumber (*value);

            if (! rate.has_value() || *rate < minimumSampleRate || *rate > maximumSampleRate)
                return error ("--sample-rate takes a rate from 8000 to 384000 Hz, not '" + *value + "'");

            options.sampleRate = *rate;
        }
        else if (option == "--block-size")
        {
            const auto size = parseNumber (*value);

            if (! size.has_value() || *size < 1.0 || *size > maximumBlockSize || *size > std::floor (*size))
                return error ("--block-size takes a whole number of frames from 1 to 65536, not '" + *value + "'");

            options.blockSize = static_cast<int> (*size);
            blockGiven = true;
        }
        else if (option == "--tail")
        {
            const auto seconds = parseNumber (*value);
            const bool automatic = *value == "auto";

            if (! automatic && (! seconds.has_value() || *seconds < 0.0 || *seconds > maximumSeconds))
                return error ("--tail takes auto or seconds from 0 to 3600, not '" + *value + "'");

            options.tailSeconds = automatic ? std::nullopt : seconds;
            tailGiven = true;
        }
        else if (option == "--bits")
        {
            const auto format = parseSampleFormat (*value);

            if (! format.has_value())
                return error ("--bits takes 16, 24 or 32f, not '" + *value + "'");

            options.sampleFormat = *format;
            bitsGiven = true;
        }
        else if (option == "--bench")
        {
            const auto seconds = parseNumber (*value);

            if (! seconds.has_value() || *seconds <= 0.0 || *seconds > maximumSeconds)
                return error ("--bench takes seconds above 0 and up to 3600, not '" + *value + "'");

            bench = *seconds;
        }
        else
        {
            jassertfalse; // every option of optionsWithValue has a branch above
        }
    }

    const bool rendering = options.input.has_value() || demo || output.has_value();

    if (version)
    {
        if (arguments.size() != (options.plugin.has_value() ? 3 : 1))
            return error ("--version takes no other option than --plugin");

        options.job = Job::version;
        return options;
    }

    if (listParameters)
    {
        if (rendering || bench.has_value() || ! options.sets.empty() || atGiven || hostBpmGiven || tailGiven
            || plotGiven || bitsGiven || options.sampleRate.has_value() || blockGiven || options.savePreset.has_value())
            return error ("--list-parameters takes no other options than --plugin and --preset");

        options.job = Job::listParameters;
        return options;
    }

    if (bench.has_value())
    {
        if (rendering || atGiven || hostBpmGiven || tailGiven || plotGiven || bitsGiven
            || options.savePreset.has_value())
            return error ("--bench takes only --plugin, --preset, --set, --sample-rate and --block-size");

        options.job = Job::bench;
        options.benchSeconds = *bench;
        return options;
    }

    if (options.savePreset.has_value() && ! rendering)
    {
        if (atGiven || hostBpmGiven || tailGiven || plotGiven || bitsGiven || options.sampleRate.has_value()
            || blockGiven)
            return error ("--save-preset without a render takes only --plugin, --preset and --set");

        options.job = Job::savePreset;
        return options;
    }

    if (options.input.has_value() == demo)
        return error ("give either --input IN.wav or --demo");

    if (! output.has_value())
        return error ("--output OUT.wav is missing");

    options.output = *output;
    return options;
}
} // namespace kelmsfold::render
