#include "tools/render/RenderOptions.h"

#include <array>

namespace kelmsfold::render
{
namespace
{
// The jobs an option belongs to, as bits, so that one row says where an option may appear.
enum JobBits : unsigned
{
    renderJob = 1u << 0,
    listJob = 1u << 1,
    benchJob = 1u << 2,
    savePresetJob = 1u << 3,
    versionJob = 1u << 4,
    everyJob = renderJob | listJob | benchJob | savePresetJob | versionJob
};

using Apply = Status (*) (RenderOptions&, const juce::String& value, const juce::File& workingDirectory);

struct OptionSpec
{
    const char* name;
    const char* placeholder; // empty: the option takes no value
    const char* description;
    const char* example;
    unsigned jobs;
    bool repeats;
    Apply apply;
};

Problem takes (const juce::String& what, const juce::String& value)
{
    return badUsageProblem (what + ", not '" + value + "'");
}

Result<ParameterAssignment> parseAssignment (const juce::String& text, const juce::String& problem)
{
    const auto equals = text.indexOfChar ('=');
    const auto parameter = text.substring (0, equals).trim();
    const auto value = text.substring (equals + 1).trim().unquoted();

    if (equals <= 0 || parameter.isEmpty() || value.isEmpty())
        return badUsageProblem (problem);

    return ParameterAssignment { parameter, value };
}

// A number within [low, high] or the problem naming what the option takes.
Result<double> numberWithin (const juce::String& value, double low, double high, const juce::String& what)
{
    const auto number = parseNumber (value);

    if (! number.has_value() || *number < low || *number > high)
        return takes (what, value);

    return *number;
}

Status setAssignment (RenderOptions& options, const juce::String& value, const juce::File&)
{
    auto assignment = parseAssignment (value, "--set takes ID=VALUE, not '" + value + "'");

    if (! assignment.ok())
        return assignment.problem();

    options.sets.push_back (assignment.value());
    return done();
}

Status setTimedAssignment (RenderOptions& options, const juce::String& value, const juce::File&)
{
    const auto colon = value.indexOfChar (':');
    const auto seconds = colon > 0 ? parseNumber (value.substring (0, colon)) : std::nullopt;

    if (! seconds.has_value() || *seconds < 0.0 || *seconds > maximumSeconds)
        return takes ("--at takes SECONDS:ID=VALUE with SECONDS from 0 to 3600", value);

    auto assignment = parseAssignment (value.substring (colon + 1), "--at takes SECONDS:ID=VALUE, not '" + value + "'");

    if (! assignment.ok())
        return assignment.problem();

    options.timedSets.push_back ({ *seconds, assignment.value() });
    return done();
}

Status setBlockSize (RenderOptions& options, const juce::String& value, const juce::File&)
{
    const auto size =
        numberWithin (value, 1.0, maximumBlockSize, "--block-size takes a whole number of frames from 1 to 65536");

    if (! size.ok())
        return size.problem();

    if (size.value() > std::floor (size.value()))
        return takes ("--block-size takes a whole number of frames from 1 to 65536", value);

    options.blockSize = static_cast<int> (size.value());
    return done();
}

Status setTail (RenderOptions& options, const juce::String& value, const juce::File&)
{
    if (value == "auto")
    {
        options.tailSeconds = std::nullopt;
        return done();
    }

    const auto seconds = numberWithin (value, 0.0, maximumSeconds, "--tail takes auto or seconds from 0 to 3600");

    if (! seconds.ok())
        return seconds.problem();

    options.tailSeconds = seconds.value();
    return done();
}

Status setSampleFormat (RenderOptions& options, const juce::String& value, const juce::File&)
{
    static const std::array<std::pair<const char*, SampleFormat>, 3> formats {
        { { "16", SampleFormat::pcm16 }, { "24", SampleFormat::pcm24 }, { "32f", SampleFormat::float32 } }
    };

    for (const auto& [text, format] : formats)
    {
        if (value == text)
        {
            options.sampleFormat = format;
            return done();
        }
    }

    return takes ("--bits takes 16, 24 or 32f", value);
}

// Every option, in the order --help shows them. Parsing, the checks of which options go
// together and --help are all made from these rows.
const std::array<OptionSpec, 19> optionTable { {
    { "--plugin", "BUNDLE",
      "load this VST3, CLAP or (on Linux) LV2 effect instead of KelmsfoldDelays; a bare NAME.clap not in "
      "the working folder is looked for in the CLAP folders",
      "--plugin ~/.vst3/Other.vst3", everyJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.plugin = cwd.getChildFile (v);
          o.pluginName = v;
          return done();
      } },
    { "--format", "vst3|clap", "without --plugin: load KelmsfoldDelays as a VST3 bundle (the default) or a CLAP module",
      "--format clap", everyJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File&)
      {
          if (v != "vst3" && v != "clap")
              return Status (takes ("--format takes vst3 or clap", v));

          o.form = v == "clap" ? PluginForm::clap : PluginForm::vst3;
          return done();
      } },
    { "--input", "IN.wav",
      "the audio to render: a mono or stereo WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3 file",
      "--input take.wav", renderJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.input = cwd.getChildFile (v);
          return done();
      } },
    { "--demo", "", "render the built-in stereo phrase instead of an input", "--demo", renderJob, false,
      [] (RenderOptions&, const juce::String&, const juce::File&) { return done(); } },
    { "--output", "OUT.wav", "the WAV file to write, with the input's channels (FLAC if its name ends in .flac)",
      "--output out.wav", renderJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.output = cwd.getChildFile (v);
          return done();
      } },
    { "--preset", "IN.vstpreset",
      "restore a VST3 preset before the --set values; for an LV2 plug-in, its preset of that URI or label",
      "--preset \"Swellrow Slow Tide.vstpreset\"", renderJob | listJob | benchJob | savePresetJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.preset = cwd.getChildFile (v);
          o.presetName = v;
          return done();
      } },
    { "--set", "ID=VALUE", "set a parameter before the render; values may carry units",
      "--set time=500ms --set output=-6dB", renderJob | benchJob | savePresetJob, true, setAssignment },
    { "--at", "SECONDS:ID=VALUE", "set a parameter from the first block that starts at or after that time",
      "--at 2.5:mode=Glimmet", renderJob, true, setTimedAssignment },
    { "--host-bpm", "BPM", "the tempo the play head reports (0, the default: none; the plug-in's own tempo)",
      "--host-bpm 98", renderJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File&)
      {
          const auto bpm = numberWithin (v, 0.0, 999.0, "--host-bpm takes a tempo from 0 to 999");

          if (! bpm.ok())
              return Status (bpm.problem());

          o.hostBpm = bpm.value();
          return done();
      } },
    { "--sample-rate", "HZ",
      "render at this rate, resampling an input at another (default: the input's; 48000 for --demo)",
      "--sample-rate 96000", renderJob | benchJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File&)
      {
          const auto rate = numberWithin (v, minimumSampleRate, maximumSampleRate,
                                          "--sample-rate takes a rate from 8000 to 384000 Hz");

          if (! rate.ok())
              return Status (rate.problem());

          o.sampleRate = rate.value();
          return done();
      } },
    { "--block-size", "N", "frames per block handed to the plug-in (default 512)", "--block-size 64",
      renderJob | benchJob, false, setBlockSize },
    { "--tail", "auto|SECONDS",
      "after the input: the plug-in's tail up to its last sound above -90 dBFS + 0.1 s (auto, the default) "
      "or this long",
      "--tail 12", renderJob, false, setTail },
    { "--bits", "16|24|32f", "the output's samples: dithered 16 or 24-bit PCM, or 32-bit float (the default)",
      "--bits 24", renderJob, false, setSampleFormat },
    { "--plot", "OUT.png", "draw the input and output waveforms into a PNG picture", "--plot out.png", renderJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.plot = cwd.getChildFile (v);
          return done();
      } },
    { "--save-preset", "OUT.vstpreset", "write the state with the --set values in force as a VST3 preset",
      "--save-preset mine.vstpreset", renderJob | savePresetJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File& cwd)
      {
          o.savePreset = cwd.getChildFile (v);
          return done();
      } },
    { "--list-parameters", "", "list the parameters: IDs, names, values, defaults, units and ranges",
      "--list-parameters", listJob, false,
      [] (RenderOptions&, const juce::String&, const juce::File&) { return done(); } },
    { "--bench", "SECONDS", "time the plug-in on that much stereo audio; prints the real-time factor", "--bench 10",
      benchJob, false,
      [] (RenderOptions& o, const juce::String& v, const juce::File&)
      {
          const auto seconds = parseNumber (v);

          if (! seconds.has_value() || *seconds <= 0.0 || *seconds > maximumSeconds)
              return Status (takes ("--bench takes seconds above 0 and up to 3600", v));

          o.benchSeconds = *seconds;
          return done();
      } },
    { "--version", "", "print the versions of this tool and of the plug-in", "--version", versionJob, false,
      [] (RenderOptions&, const juce::String&, const juce::File&) { return done(); } },
    { "--help", "", "print this help (also -h)", "--help", everyJob, false,
      [] (RenderOptions&, const juce::String&, const juce::File&) { return done(); } },
} };

const OptionSpec* findOption (const juce::String& name)
{
    for (const auto& option : optionTable)
        if (name == option.name)
            return &option;

    return nullptr;
}

// A job, what starts it, and the wording of the error for an option it does not take.
struct JobSpec
{
    Job job;
    JobBits bit;
    const char* notTaken;
};

const std::array<JobSpec, 5> jobTable { {
    { Job::version, versionJob, "--version takes no other option than --plugin or --format" },
    { Job::listParameters, listJob, "--list-parameters takes no other options than --plugin or --format and --preset" },
    { Job::bench, benchJob,
      "--bench takes only --plugin or --format, --preset, --set, --sample-rate and --block-size" },
    { Job::savePreset, savePresetJob,
      "--save-preset without a render takes only --plugin or --format, --preset and --set" },
    { Job::render, renderJob, "" },
} };

// The first of these options given chooses the job; --save-preset alone saves without a render.
const JobSpec& chooseJob (const juce::StringArray& given)
{
    const auto rendering = given.contains ("--input") || given.contains ("--demo") || given.contains ("--output");
    const auto chosen = given.contains ("--version")      ? Job::version
        : given.contains ("--list-parameters")            ? Job::listParameters
        : given.contains ("--bench")                      ? Job::bench
        : given.contains ("--save-preset") && ! rendering ? Job::savePreset
                                                          : Job::render;

    for (const auto& spec : jobTable)
        if (spec.job == chosen)
            return spec;

    return jobTable.back();
}

Status checkRender (const juce::StringArray& given)
{
    if (given.contains ("--input") == given.contains ("--demo"))
        return badUsageProblem ("give either --input IN.wav or --demo");

    if (! given.contains ("--output"))
        return badUsageProblem ("--output OUT.wav is missing");

    return done();
}

// Reads one option (and its value) at arguments[index]; moves index past what it read.
Status readOption (const juce::StringArray& arguments, int& index, RenderOptions& options, juce::StringArray& given,
                   const juce::File& workingDirectory)
{
    const auto& name = arguments[index];

    if (! name.startsWith ("--"))
        return badUsageProblem ("unexpected argument '" + name + "'");

    const auto* option = findOption (name);

    if (option == nullptr)
        return badUsageProblem ("unknown option '" + name + "'");

    if (! option->repeats && given.contains (name))
        return badUsageProblem (name + " may be given only once");

    given.add (name);
    const bool takesValue = *option->placeholder != 0;

    if (takesValue && index + 1 >= arguments.size())
        return badUsageProblem (name + " needs a value");

    const auto value = takesValue ? arguments[++index] : juce::String();
    return option->apply (options, value, workingDirectory);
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
    return "usage: kelmsfold-render [--plugin BUNDLE | --format vst3|clap] (--input IN.wav | --demo) --output OUT.wav\n"
           "                        [--preset IN.vstpreset] [--set ID=VALUE]... [--at SECONDS:ID=VALUE]...\n"
           "                        [--host-bpm BPM] [--sample-rate HZ] [--block-size N] [--tail auto|SECONDS]\n"
           "                        [--bits 16|24|32f] [--plot OUT.png] [--save-preset OUT.vstpreset]\n"
           "       kelmsfold-render [--plugin BUNDLE] [--preset IN.vstpreset] [--set ID=VALUE]...\n"
           "                        --save-preset OUT.vstpreset\n"
           "       kelmsfold-render [--plugin BUNDLE] [--preset IN.vstpreset] --list-parameters\n"
           "       kelmsfold-render [--plugin BUNDLE] --bench SECONDS [--preset ...] [--set ...] [--sample-rate HZ]\n"
           "                        [--block-size N]\n"
           "       kelmsfold-render [--plugin BUNDLE] --version\n"
           "       kelmsfold-render --help\n";
}

juce::String help()
{
    juce::String text;
    text << "kelmsfold-render: renders audio through a VST3, LV2 or CLAP effect the way a DAW plays it, without a\n"
            "DAW.\n"
            "The effect is KelmsfoldDelays unless --plugin names another: the first KelmsfoldDelays.vst3\n"
            "beside the tool, in ../lib/vst3 from it, then in the VST3 folders (~/.vst3, /usr/lib/vst3,\n"
            "/usr/local/lib/vst3; on Windows %CommonProgramFiles%\\VST3, then\n"
            "%LOCALAPPDATA%\\Programs\\Common\\VST3). With --format clap, the first KelmsfoldDelays.clap\n"
            "beside the tool, in ../lib/clap from it, then in the CLAP folders ($CLAP_PATH, ~/.clap,\n"
            "/usr/lib/clap, /usr/local/lib/clap; on Windows %CLAP_PATH%, %CommonProgramFiles%\\CLAP, then\n"
            "%LOCALAPPDATA%\\Programs\\Common\\CLAP).\n\n"
         << usage()
         << "\njobs:\n"
            "  render             --input IN.wav or --demo, with --output OUT.wav: a WAV file of the effect's output\n"
            "  save a preset      --save-preset without a render: the state after --preset and --set\n"
            "  list parameters    --list-parameters: what --set and --at take, and the current values\n"
            "  benchmark          --bench SECONDS: the real-time factor and nanoseconds per frame\n"
            "  version            --version: the tool's and the plug-in's versions\n"
            "\noptions:\n";

    for (const auto& option : optionTable)
    {
        const auto head = juce::String (option.name) + (*option.placeholder != 0 ? " " : "") + option.placeholder;
        text << "  " << head.paddedRight (' ', 30) << option.description << "\n"
             << juce::String().paddedRight (' ', 32) << "e.g. " << option.example << "\n";
    }

    text << "\nexit codes:\n"
            "  0    success\n"
            "  1    a failure while working: files, the plug-in, a full disk, memory\n"
            "  2    a bad command line or value (one line \"kelmsfold-render: error: ...\", then the usage)\n"
            "  130  interrupted by Ctrl-C or SIGTERM; the unfinished file is removed\n"
            "\nexamples:\n"
            "  kelmsfold-render --input take.wav --output out.wav --set mode=Swellrow --set time=500ms\n"
            "  kelmsfold-render --demo --output long.wav --set repeats=0.8 --tail 12 --plot long.png\n"
            "  kelmsfold-render --demo --output sweep.wav --at 1.5:time=250ms --at 3:mode=Glimmet --bits 24\n"
            "  kelmsfold-render --set mode=Glimmet --set repeats=70% --save-preset glimmet.vstpreset\n"
            "  kelmsfold-render --preset glimmet.vstpreset --list-parameters\n"
            "  kelmsfold-render --plugin ~/.vst3/Other.vst3 --bench 10 --block-size 64\n";
    return text;
}

Result<RenderOptions> parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    RenderOptions options;

    // Help wins over everything else on the line, mistakes included.
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        options.job = Job::help;
        return options;
    }

    juce::StringArray given;

    for (int index = 0; index < arguments.size(); ++index)
        if (auto read = readOption (arguments, index, options, given, workingDirectory); ! read.ok())
            return read.problem();

    const auto& job = chooseJob (given);

    for (const auto& name : given)
        if ((findOption (name)->jobs & job.bit) == 0)
            return badUsageProblem (job.notTaken);

    options.job = job.job;

    // --format chooses which KelmsfoldDelays the tool looks for; a named bundle has its own.
    if (given.contains ("--format") && given.contains ("--plugin"))
        return badUsageProblem ("--format chooses the form of KelmsfoldDelays: a --plugin bundle has its own");

    if (job.job == Job::render)
        if (auto checked = checkRender (given); ! checked.ok())
            return checked.problem();

    // FLAC holds whole numbers only: 24-bit unless --bits says 16.
    if (options.output.hasFileExtension (".flac"))
    {
        if (! given.contains ("--bits"))
            options.sampleFormat = SampleFormat::pcm24;
        else if (options.sampleFormat == SampleFormat::float32)
            return badUsageProblem ("a FLAC --output holds 16 or 24-bit samples: give --bits 16 or --bits 24");
    }

    return options;
}
} // namespace kelmsfold::render
