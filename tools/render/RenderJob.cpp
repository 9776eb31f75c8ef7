#include "tools/render/RenderJob.h"

#include "common/FixedTempoPlayHead.h"
#include "tools/host/PluginHost.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/DemoPhrase.h"
#include "tools/render/FileSafety.h"
#include "tools/render/ParameterValues.h"
#include "tools/render/WaveformPlot.h"

#include <cstdio>
#include <iomanip>

#if defined(_WIN32)
# include <io.h>
#else
# include <unistd.h>
#endif

namespace kelmsfold::render
{
namespace
{
constexpr double demoSampleRate = 48000.0;

struct ResolvedChange
{
    juce::int64 frame = 0;
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalised = 0.0f;
};

struct JobError
{
    int code;
    juce::String message;
};

bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (fileno (stderr)) != 0;
#endif
}

// A progress bar on a terminal, nothing otherwise.
class Progress
{
public:
    explicit Progress (bool show) :
        enabled (show)
    {
    }

    void update (double fraction)
    {
        if (! enabled)
            return;

        const auto percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));

        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    ~Progress()
    {
        if (enabled && lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};

std::optional<JobError> resolve (juce::AudioPluginInstance& plugin, const ParameterAssignment& assignment,
                                 ResolvedChange& change)
{
    change.parameter = findParameter (plugin, assignment.parameter);

    if (change.parameter == nullptr)
    {
        const auto closest = closestParameters (plugin, assignment.parameter);
        const auto hint = closest.isEmpty() ? juce::String() : " (did you mean " + closest.joinIntoString (", ") + "?)";
        return JobError { badUsage, "unknown parameter '" + assignment.parameter + "'" + hint };
    }

    const auto value = normalisedValueFor (*change.parameter, assignment.value);

    if (const auto* message = std::get_if<juce::String> (&value))
        return JobError { badUsage, *message };

    change.normalised = std::get<float> (value);
    return std::nullopt;
}

std::optional<JobError> applyAll (juce::AudioPluginInstance& plugin, const std::vector<ParameterAssignment>& sets)
{
    for (const auto& assignment : sets)
    {
        ResolvedChange change;

        if (auto problem = resolve (plugin, assignment, change))
            return problem;

        change.parameter->setValue (change.normalised);
    }

    return std::nullopt;
}

std::variant<std::unique_ptr<juce::AudioPluginInstance>, JobError>
    load (const RenderOptions& options, const juce::File& defaultBundle, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = host::loadVst3 (options.plugin.value_or (defaultBundle), sampleRate, blockSize, error);

    if (plugin == nullptr)
        return JobError { failure, error };

    return plugin;
}

std::optional<JobError> setChannels (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        return JobError { failure, "the plug-in does not process " + set.getDescription().toLowerCase() + " audio" };

    return std::nullopt;
}

// Prepares so that everything set so far is in force from the first sample. Some plug-ins take
// parameter changes only with the audio, so one empty block hands them over before the final
// preparation, which then starts from the new values without a glide.
void prepareWithSettingsInForce (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numChannels)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> empty (numChannels, 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
}

int fail (std::ostream& err, const JobError& problem)
{
    err << "kelmsfold-render: error: " << problem.message << std::endl;
    return problem.code;
}

std::optional<JobError> restorePreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;

    if (! file.loadFileAsData (preset))
        return JobError { failure, "cannot read " + file.getFullPathName() };

    if (! host::loadPreset (plugin, preset))
        return JobError { failure, "not a VST3 preset this plug-in takes: " + file.getFullPathName() };

    return std::nullopt;
}

// Writes the state with everything set so far in force: VST3 plug-ins take parameter changes
// with the audio, so they are handed over by a preparation and an empty block first.
std::optional<JobError> savePreset (juce::AudioPluginInstance& plugin, const juce::File& file, double sampleRate,
                                    int blockSize)
{
    prepareWithSettingsInForce (plugin, sampleRate, blockSize, plugin.getTotalNumInputChannels());
    plugin.releaseResources();
    const auto preset = host::presetOf (plugin);

    if (preset.isEmpty())
        return JobError { failure, "the plug-in gives no VST3 preset" };

    juce::String error;
    const auto written = replaceFileWith (
        file,
        [&preset] (const juce::File& temporary)
        { return temporary.replaceWithData (preset.getData(), preset.getSize()); },
        error);

    if (! written)
        return JobError { failure, error };

    return std::nullopt;
}

int listParameters (juce::AudioPluginInstance& plugin, std::ostream& out)
{
    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        out << i << '\t' << parameterLabel (*parameter) << '\t' << parameter->getCurrentValueAsText() << '\t'
            << juce::String (parameter->getDefaultValue(), 6) << '\t'
            << (parameter->isDiscrete() ? juce::String (parameter->getNumSteps()) : juce::String ("continuous"))
            << '\n';
    }

    out.flush();
    return success;
}

int bench (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate, std::ostream& out)
{
    const auto signal = makeBenchSignal (sampleRate, options.benchSeconds);
    const auto blockSize = options.blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    FixedTempoPlayHead playHead;
    playHead.setSampleRate (sampleRate);
    plugin.setPlayHead (&playHead);
    prepareWithSettingsInForce (plugin, sampleRate, blockSize, 2);

    const auto started = juce::Time::getHighResolutionTicks();

    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, signal.getNumSamples() - start);
        block.setSize (2, count, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, signal, channel, start, count);

        midi.clear();
        plugin.processBlock (block, midi);
        playHead.advance (count);
    }

    const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started);
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    const auto frames = static_cast<double> (signal.getNumSamples());
    out << "plugin: " << plugin.getName() << '\n'
        << "audio: " << options.benchSeconds << " s stereo at " << sampleRate << " Hz in blocks of " << blockSize
        << '\n'
        << std::fixed << std::setprecision (2) << "real-time factor: " << options.benchSeconds / elapsed << '\n'
        << std::setprecision (2) << "ns per frame: " << elapsed * 1e9 / frames << std::endl;
    return success;
}

int render (juce::AudioPluginInstance& plugin, const RenderOptions& options, const juce::AudioBuffer<float>& input,
            double sampleRate, std::ostream& out, std::ostream& err)
{
    const auto numChannels = input.getNumChannels();

    if (auto problem = setChannels (plugin, numChannels))
        return fail (err, *problem);

    if (auto problem = applyAll (plugin, options.sets))
        return fail (err, *problem);

    if (options.savePreset.has_value())
        if (auto problem = savePreset (plugin, *options.savePreset, sampleRate, options.blockSize))
            return fail (err, *problem);

    std::vector<ResolvedChange> timed;

    for (const auto& at : options.timedSets)
    {
        ResolvedChange change;

        if (auto problem = resolve (plugin, at.assignment, change))
            return fail (err, *problem);

        change.frame = static_cast<juce::int64> (std::llround (at.seconds * sampleRate));
        timed.push_back (change);
    }

    std::stable_sort (timed.begin(), timed.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });

    FixedTempoPlayHead playHead (options.hostBpm > 0.0 ? std::optional<double> (options.hostBpm) : std::nullopt);
    playHead.setSampleRate (sampleRate);
    plugin.setPlayHead (&playHead);
    prepareWithSettingsInForce (plugin, sampleRate, options.blockSize, numChannels);

    const auto inputLength = input.getNumSamples();
    const auto tailLength = static_cast<int> (std::llround (options.tailSeconds * sampleRate));
    const auto total = inputLength + tailLength;

    juce::AudioBuffer<float> output (numChannels, total);
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress (stderrIsTerminal() && total > sampleRate);
    size_t nextChange = 0;

    for (int start = 0; start < total; start += options.blockSize)
    {
        for (; nextChange < timed.size() && timed[nextChange].frame <= start; ++nextChange)
            timed[nextChange].parameter->setValue (timed[nextChange].normalised);

        const auto count = std::min (options.blockSize, total - start);
        block.setSize (numChannels, count, false, false, true);
        block.clear();

        // The input, then silence for the tail.
        const auto fromInput = juce::jlimit (0, count, inputLength - start);

        for (int channel = 0; channel < numChannels && fromInput > 0; ++channel)
            block.copyFrom (channel, 0, input, channel, start, fromInput);

        midi.clear();
        plugin.processBlock (block, midi);
        playHead.advance (count);

        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, count);

        progress.update (static_cast<double> (start + count) / total);
    }

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    juce::String error;

    if (! writeFloatWav (options.output, output, sampleRate, error))
        return fail (err, { failure, error });

    if (options.plot.has_value())
    {
        const auto picture = drawWaveforms (input, output, sampleRate);
        const auto written = replaceFileWith (
            *options.plot,
            [&picture] (const juce::File& temporary)
            {
                juce::FileOutputStream stream (temporary);
                juce::PNGImageFormat png;
                return stream.openedOk() && png.writeImageToStream (picture, stream);
            },
            error);

        if (! written)
            return fail (err, { failure, error });
    }

    out << "wrote " << options.output.getFullPathName() << " (" << numChannels << " channel"
        << (numChannels == 1 ? "" : "s") << ", " << total << " frames at " << sampleRate << " Hz)" << std::endl;
    return success;
}
} // namespace

int runJob (const RenderOptions& options, const juce::File& defaultBundle, std::ostream& out, std::ostream& err)
{
    if (auto problem = problemWithFiles (options))
        return fail (err, { badUsage, *problem });

    std::optional<LoadedAudio> input;

    if (options.job == Job::render && options.input.has_value())
    {
        juce::String error;
        input = readWav (*options.input, error);

        if (! input.has_value())
            return fail (err, { failure, error });
    }

    const auto sampleRate = options.sampleRate.value_or (input.has_value() ? input->sampleRate : demoSampleRate);

    if (sampleRate < minimumSampleRate || sampleRate > maximumSampleRate)
        return fail (err,
                     { badUsage, "sample rate " + juce::String (sampleRate) + " Hz is out of range (8000 to 384000)" });

    auto loaded = load (options, defaultBundle, sampleRate, options.blockSize);

    if (const auto* problem = std::get_if<JobError> (&loaded))
        return fail (err, *problem);

    auto& plugin = *std::get<std::unique_ptr<juce::AudioPluginInstance>> (loaded);

    if (options.preset.has_value())
        if (auto problem = restorePreset (plugin, *options.preset))
            return fail (err, *problem);

    switch (options.job)
    {
        case Job::listParameters:
            return listParameters (plugin, out);

        case Job::version:
        {
            const auto description = plugin.getPluginDescription();
            out << "kelmsfold-render " << KELMSFOLD_VERSION << '\n'
                << "plug-in: " << description.name << ' ' << description.version << " by "
                << description.manufacturerName << " (" << description.fileOrIdentifier << ")" << std::endl;
            return success;
        }

        case Job::savePreset:
            if (auto problem = applyAll (plugin, options.sets))
                return fail (err, *problem);

            if (auto problem = savePreset (plugin, *options.savePreset, sampleRate, options.blockSize))
                return fail (err, *problem);

            out << "wrote " << options.savePreset->getFullPathName() << std::endl;
            return success;

        case Job::bench:
            if (auto problem = setChannels (plugin, 2))
                return fail (err, *problem);

            if (auto problem = applyAll (plugin, options.sets))
                return fail (err, *problem);

            return bench (plugin, options, sampleRate, out);

        case Job::render:
            break;
    }

    const auto audio = input.has_value() ? input->samples : makeDemoPhrase (sampleRate);
    return render (plugin, options, audio, sampleRate, out, err);
}
} // namespace kelmsfold::render
