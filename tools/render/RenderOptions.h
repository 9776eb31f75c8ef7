#pragma once

#include "tools/render/DefaultBundle.h"
#include "tools/render/Result.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kelmsfold::render
{
// One parameter assignment from the command line: ID (or name) and the value as typed.
struct ParameterAssignment
{
    juce::String parameter;
    juce::String value;
};

// An assignment that takes effect at a point in time.
struct TimedAssignment
{
    double seconds = 0.0;
    ParameterAssignment assignment;
};

// How the output file holds its samples: PCM is dithered, float is written as it is.
enum class SampleFormat
{
    pcm16,
    pcm24,
    float32
};

enum class Job
{
    render,
    listParameters,
    bench,
    savePreset,
    version,
    help
};

struct RenderOptions
{
    Job job = Job::render;
    std::optional<juce::File> plugin;
    juce::String pluginName; // --plugin as given: a bare *.clap name is looked for in the CLAP folders
    PluginForm form = PluginForm::vst3; // the form of KelmsfoldDelays looked for without --plugin
    std::optional<juce::File> input; // absent: the built-in demo
    juce::File output;
    std::vector<ParameterAssignment> sets;
    std::vector<TimedAssignment> timedSets;
    double hostBpm = 0.0; // 0: the play head reports no tempo
    std::optional<double> sampleRate;
    int blockSize = 512;
    std::optional<double> tailSeconds; // nothing: automatic (--tail auto)
    SampleFormat sampleFormat = SampleFormat::float32;
    std::optional<juce::File> plot;
    std::optional<juce::File> preset; // a .vstpreset restored before --set takes effect
    juce::String presetName; // --preset as given: for an LV2 plug-in, a preset's URI or label
    std::optional<juce::File> savePreset; // where to write the state after --set, as a .vstpreset
    double benchSeconds = 0.0;
};

inline constexpr double minimumSampleRate = 8000.0;
inline constexpr double maximumSampleRate = 384000.0;
inline constexpr int maximumBlockSize = 65536;
inline constexpr double maximumSeconds = 3600.0;

// Reads the arguments (without the program name). Relative paths resolve against workingDirectory.
// A mistake is a problem with exit code badUsage.
Result<RenderOptions> parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

// The short synopsis printed after a usage error.
juce::String usage();

// Every option with an example, the jobs, the exit codes and example command lines.
juce::String help();

// A finite number written in full ("12abc" and "1e" are not), or nothing.
std::optional<double> parseNumber (const juce::String& text);
} // namespace kelmsfold::render
