#include "tools/render/RenderJob.h"

#include "common/FixedTempoPlayHead.h"
#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Vst3BundlePath.h"
#include "tools/host/Vst3PresetChunks.h"
#include "tools/render/Benchmark.h"
#include "tools/render/Interruption.h"
#include "tools/render/ParameterValues.h"
#include "tools/render/RenderStream.h"
#include "tools/render/input/AudioFiles.h"
#include "tools/render/input/DemoPhrase.h"
#include "tools/render/input/ResampledInput.h"
#include "tools/render/output/FileSafety.h"
#include "tools/render/output/PendingFiles.h"
#include "tools/render/report/LevelReport.h"
#include "tools/render/report/ParameterListing.h"
#include "tools/render/report/WaveformPlot.h"

#include <functional>
#include <limits>
#include <new>

namespace kelmsfold::render
{
namespace
{
constexpr double demoSampleRate = 48000.0;

// The frame at which an --at change is due.
juce::int64 frameOf (const TimedAssignment& at, double sampleRate)
{
    return static_cast<juce::int64> (std::llround (at.seconds * sampleRate));
}

// The parameter an assignment names and its value on the 0..1 scale; frame is left for the caller.
Result<ResolvedChange> resolve (juce::AudioPluginInstance& plugin, const ParameterAssignment& assignment)
{
    ResolvedChange change;
    change.parameter = findParameter (plugin, assignment.parameter);

    if (change.parameter == nullptr)
    {
        const auto closest = closestParameters (plugin, assignment.parameter);
        const auto hint = closest.isEmpty() ? juce::String() : " (did you mean " + closest.joinIntoString (", ") + "?)";
        return Problem { badUsage, "unknown parameter '" + assignment.parameter + "'" + hint };
    }

    const auto value = normalisedValue (plugin, *change.parameter, assignment.value);

    if (! value.ok())
        return value.problem();

    change.normalised = value.value();
    return change;
}

Status applyAll (juce::AudioPluginInstance& plugin, const std::vector<ParameterAssignment>& sets)
{
    for (const auto& assignment : sets)
    {
        const auto change = resolve (plugin, assignment);

        if (! change.ok())
            return change.problem();

        change.value().parameter->setValue (change.value().normalised);
    }

    return done();
}

Result<std::unique_ptr<juce::AudioPluginInstance>>
    load (const RenderOptions& options, const Result<juce::File>& defaultBundle, double sampleRate, int blockSize)
{
    if (! options.plugin.has_value() && ! defaultBundle.ok())
        return defaultBundle.problem();

    auto bundle = options.plugin.has_value() ? *options.plugin : defaultBundle.value();

    // A CLAP named by its file name alone, and not in the working folder, is one of the CLAP folders'.
    if (options.plugin.has_value() && ! bundle.exists() && bundle.hasFileExtension (".clap")
        && isBareFileName (options.pluginName))
    {
        const auto found = findClapByName (options.pluginName);

        if (! found.ok())
            return found.problem();

        bundle = found.value();
    }

    auto loaded = host::loadPlugin (bundle, sampleRate, blockSize);

    if (! loaded.ok())
        return failureProblem (loaded.error);

    return std::move (loaded.instance);
}

Status setChannels (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto takes = [&plugin] (const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        return plugin.setBusesLayout (layout);
    };
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    // A mono input can still go through a stereo plug-in (see feedsMonoThroughStereo).
    if (takes (set) || (numChannels == 1 && takes (juce::AudioChannelSet::stereo())))
        return done();

    return Problem { failure, "the plug-in does not process " + set.getDescription().toLowerCase() + " audio" };
}

// An interruption outranks whatever failed after it (a read that the signal cut short, say).
int fail (std::ostream& err, const Problem& problem)
{
    if (problem.exitCode == interrupted || interruptionRequested())
    {
        err << "kelmsfold-render: interrupted" << std::endl;
        return interrupted;
    }

    err << "kelmsfold-render: error: " << problem.message << std::endl;
    return problem.exitCode;
}

// JUCE's LV2 hosting learns a restored state's values only from what the plug-in says with a
// block, and every later preparation sets the values it holds again: one empty block hands them
// over first.
Status restoreLv2Preset (juce::AudioPluginInstance& plugin, const juce::File& bundle, const juce::String& name,
                         double sampleRate, int blockSize)
{
    if (const auto error = host::loadLv2Preset (plugin, bundle, name); error.isNotEmpty())
        return failureProblem (error);

    plugin.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> empty (plugin.getTotalNumInputChannels(), 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.releaseResources();
    return done();
}

Status restorePreset (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock preset;

    if (! file.loadFileAsData (preset))
        return Problem { failure, "cannot read " + file.getFullPathName() };

    if (! host::loadPreset (plugin, preset))
        return Problem { failure, "not a VST3 preset this plug-in takes: " + file.getFullPathName() };

    return done();
}

// An interruption that arrived so far, as the job's problem: checked before each file is written
// and before the files are committed.
Status notInterrupted()
{
    if (interruptionRequested())
        return Problem { interrupted, {} };

    return done();
}

// The plug-in's state as a VST3 preset file. A CLAP plug-in's clap.state bytes go in as the
// component state, which the VST3 plug-in built from the same code takes; the file names the VST3
// processor class, which is known only for KelmsfoldDelays.
juce::MemoryBlock presetToSave (juce::AudioPluginInstance& plugin)
{
    if (! host::isHostedClap (plugin))
        return host::presetOf (plugin);

    if (! isKelmsfoldDelays (plugin))
        return {};

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state.isEmpty() ? juce::MemoryBlock() : host::presetWithComponentState (kelmsfoldProcessorClassId(), state);
}

// Writes the state with everything set so far in force, among the job's files: VST3 plug-ins take
// parameter changes with the audio, so they are handed over by a preparation and an empty block
// first.
Status savePreset (juce::AudioPluginInstance& plugin, const juce::File& file, double sampleRate, int blockSize,
                   PendingFiles& files)
{
    if (auto going = notInterrupted(); ! going.ok())
        return going;

    prepareWithSettingsInForce (plugin, sampleRate, blockSize);
    plugin.releaseResources();
    const auto preset = presetToSave (plugin);

    if (preset.isEmpty())
        return Problem { failure,
                         host::isHostedClap (plugin)
                             ? "the plug-in gives no state for a VST3 preset (only KelmsfoldDelays' CLAP state has a "
                               "VST3 class to name)"
                             : "the plug-in gives no VST3 preset" };

    return files.write (
        file, [&preset] (juce::OutputStream& stream) { return stream.write (preset.getData(), preset.getSize()); });
}

// Resolves the --at changes, in the order they take effect.
Result<std::vector<ResolvedChange>> resolveTimed (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                                                  double sampleRate)
{
    std::vector<ResolvedChange> timed;

    for (const auto& at : options.timedSets)
    {
        auto change = resolve (plugin, at.assignment);

        if (! change.ok())
            return change.problem();

        change.value().frame = frameOf (at, sampleRate);
        timed.push_back (change.value());
    }

    std::stable_sort (timed.begin(), timed.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
    return timed;
}

// Channels, --set values and the --at changes to make while rendering, all checked before the
// --save-preset file is written among the job's files.
Result<std::vector<ResolvedChange>> setUpRender (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                                                 int numChannels, double sampleRate, PendingFiles& files)
{
    if (auto problem = setChannels (plugin, numChannels); ! problem.ok())
        return problem.problem();

    if (auto problem = applyAll (plugin, options.sets); ! problem.ok())
        return problem.problem();

    auto timed = resolveTimed (plugin, options, sampleRate);

    if (! timed.ok())
        return timed;

    if (options.savePreset.has_value())
        if (auto problem = savePreset (plugin, *options.savePreset, sampleRate, options.blockSize, files);
            ! problem.ok())
            return problem.problem();

    return timed;
}

TailEnd tailFor (const RenderOptions& options, const juce::AudioPluginInstance& plugin, double sampleRate)
{
    if (options.tailSeconds.has_value())
        return TailEnd::fixed (*options.tailSeconds, sampleRate);

    // JUCE's LV2 hosting reports no tail (LV2 has no way to say one): it counts as unknown.
    if (host::isHostedLv2 (plugin))
        return TailEnd::automatic (std::numeric_limits<double>::quiet_NaN(), sampleRate);

    return TailEnd::automatic (plugin.getTailLengthSeconds(), sampleRate);
}

// The plot's title (the output's name, the mode and the settings that shape the repeats, where
// the plug-in has them) and its marks: where the input ends and each --at change.
PlotLabels plotLabels (juce::AudioPluginInstance& plugin, const RenderOptions& options, juce::int64 inputLength,
                       double sampleRate)
{
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    PlotLabels labels { options.output.getFileName(), { { inputLength, "input ends" } } };

    // The delay as it is set: a note division when synced, else the time.
    const auto* sync = findParameter (plugin, "sync");
    const bool synced = sync != nullptr && sync->getValue() >= 0.5f;
    const std::pair<const char*, const char*> shown[] { { "mode", "" },
                                                        { synced ? "division" : "time", synced ? "sync " : "time " },
                                                        { "repeats", "repeats " },
                                                        { "mix", "mix " } };

    for (const auto& [id, prefix] : shown)
        if (const auto* parameter = findParameter (plugin, id))
            labels.title << separator << prefix << parameter->getCurrentValueAsText()
                         << (unitOf (plugin, *parameter).isEmpty() ? "" : " ") << unitOf (plugin, *parameter);

    for (const auto& at : options.timedSets)
        labels.marks.push_back ({ frameOf (at, sampleRate), at.assignment.parameter + "=" + at.assignment.value });

    return labels;
}

Status writePlot (const juce::File& file, const WaveformEnvelope& input, const WaveformEnvelope& output,
                  double sampleRate, const PlotLabels& labels, PendingFiles& files)
{
    if (auto going = notInterrupted(); ! going.ok())
        return going;

    const auto picture = drawWaveforms (input, output, sampleRate, labels);
    return files.write (file,
                        [&picture] (juce::OutputStream& stream)
                        {
                            juce::PNGImageFormat png;
                            return png.writeImageToStream (picture, stream);
                        });
}

juce::String secondsText (double seconds) { return juce::String (std::round (seconds * 1000.0) / 1000.0); }

// A change takes effect before the first block that starts at or after its time, so one that no
// block starts after is lost; a CLAP plug-in takes it at its own frame, lost only after the end.
// An automatic tail's length is known only now, at the end.
void warnAboutLateChanges (const RenderOptions& options, juce::int64 frames, double sampleRate, bool atOwnFrame,
                           std::ostream& err)
{
    const auto length = secondsText (static_cast<double> (frames) / sampleRate);
    const auto blockSize = static_cast<juce::int64> (options.blockSize);

    for (const auto& at : options.timedSets)
    {
        const auto frame = frameOf (at, sampleRate);
        const auto block = (frame + blockSize - 1) / blockSize * blockSize;

        if (frame >= frames)
            err << "kelmsfold-render: warning: --at " << secondsText (at.seconds)
                << " s is after the end of the render (" << length << " s); it has no effect" << std::endl;
        else if (! atOwnFrame && block >= frames)
            err << "kelmsfold-render: warning: --at " << secondsText (at.seconds)
                << " s falls in the last block of the render (" << length << " s); it has no effect" << std::endl;
    }
}

// Streams the input and the tail through the plug-in into the output file, draws the plot, and
// commits the job's files together.
Status stream (juce::AudioPluginInstance& plugin, const RenderOptions& options,
               const std::vector<ResolvedChange>& timed, BlockSource& input, double sampleRate, PendingFiles& files,
               std::ostream& out, std::ostream& err)
{
    const auto numChannels = input.getNumChannels();
    auto file = files.create (options.output);

    if (! file.ok())
        return file.problem();

    auto opened =
        WavOutput::create (options.output, std::move (file.value()), sampleRate, numChannels, options.sampleFormat);

    if (! opened.ok())
        return opened.problem();

    auto& output = *opened.value();

    FixedTempoPlayHead playHead (options.hostBpm > 0.0 ? std::optional<double> (options.hostBpm) : std::nullopt);
    playHead.setSampleRate (sampleRate);
    plugin.setPlayHead (&playHead);
    prepareWithSettingsInForce (plugin, sampleRate, options.blockSize);

    if (feedsMonoThroughStereo (plugin, numChannels))
        err << "kelmsfold-render: note: the plug-in takes no mono audio: the input feeds both of its inputs and "
               "the file gets the mean of its two outputs"
            << std::endl;

    auto tail = tailFor (options, plugin, sampleRate);
    HeldFrames held (options.output, numChannels);
    WaveformEnvelope inputPicture (numChannels), outputPicture (numChannels);
    const bool plotting = options.plot.has_value();
    const auto labels = plotting ? plotLabels (plugin, options, input.getLength(), sampleRate) : PlotLabels();
    RenderStreams streams {
        input, output, tail, held, plotting ? &inputPicture : nullptr, plotting ? &outputPicture : nullptr
    };
    auto streamed = streamThrough (plugin, playHead, timed, streams, options.blockSize);
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    if (! streamed.ok())
        return streamed;

    if (auto finished = output.finish(); ! finished.ok())
        return finished;

    if (plotting)
        if (auto problem = writePlot (*options.plot, inputPicture, outputPicture, sampleRate, labels, files);
            ! problem.ok())
            return problem;

    if (auto going = notInterrupted(); ! going.ok())
        return going;

    if (auto committed = files.commit(); ! committed.ok())
        return committed;

    reportLevels (tail, output.levels(), options.sampleFormat, err);
    warnAboutLateChanges (options, input.getLength() + tail.length(), sampleRate, host::isHostedClap (plugin), err);

    out << "wrote " << options.output.getFullPathName() << " (" << numChannels << " channel"
        << (numChannels == 1 ? "" : "s") << ", " << input.getLength() + tail.length() << " frames at " << sampleRate
        << " Hz)" << std::endl;
    return done();
}

int render (juce::AudioPluginInstance& plugin, const RenderOptions& options, BlockSource& input, double sampleRate,
            std::ostream& out, std::ostream& err)
{
    // Declared before the output file, so that the file is closed before its hidden name goes.
    PendingFiles files;
    auto timed = setUpRender (plugin, options, input.getNumChannels(), sampleRate, files);

    if (! timed.ok())
        return fail (err, timed.problem());

    if (auto problem = stream (plugin, options, timed.value(), input, sampleRate, files, out, err); ! problem.ok())
        return fail (err, problem.problem());

    return success;
}

void printVersion (const juce::AudioPluginInstance& plugin, std::ostream& out)
{
    const auto description = plugin.getPluginDescription();
    out << "kelmsfold-render " << KELMSFOLD_VERSION << '\n'
        << "plug-in: " << description.name << (description.version.isEmpty() ? "" : " " + description.version) << " by "
        << description.manufacturerName << " (" << host::vst3BundleOf (description.fileOrIdentifier) << ")"
        << std::endl;
}

Status saveSettings (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate,
                     std::ostream& out)
{
    if (auto applied = applyAll (plugin, options.sets); ! applied.ok())
        return applied;

    PendingFiles files;

    if (auto saved = savePreset (plugin, *options.savePreset, sampleRate, options.blockSize, files); ! saved.ok())
        return saved;

    if (auto going = notInterrupted(); ! going.ok())
        return going;

    if (auto committed = files.commit(); ! committed.ok())
        return committed;

    out << "wrote " << options.savePreset->getFullPathName() << std::endl;
    return done();
}

Status benchWithSettings (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate,
                          std::ostream& out)
{
    if (auto stereo = setChannels (plugin, 2); ! stereo.ok())
        return stereo;

    if (auto applied = applyAll (plugin, options.sets); ! applied.ok())
        return applied;

    runBenchmark (plugin, options, sampleRate, out);
    return done();
}

// The jobs that need the plug-in but no audio file.
Status runOtherJob (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate,
                    std::ostream& out)
{
    switch (options.job)
    {
        case Job::listParameters:
            listParameters (plugin, out);
            return done();
        case Job::version:
            printVersion (plugin, out);
            return done();
        case Job::savePreset:
            return saveSettings (plugin, options, sampleRate, out);
        case Job::bench:
            return benchWithSettings (plugin, options, sampleRate, out);
        case Job::render:
        case Job::help:
            break;
    }

    jassertfalse; // renders are not among the other jobs, and help needs no plug-in
    return failureProblem ("no such job");
}

// The input file's reader for a render from a file; none for the built-in phrase or other jobs.
// How an unfinished header was read is said on the way.
Result<std::unique_ptr<juce::AudioFormatReader>> openInput (const RenderOptions& options, std::ostream& err)
{
    if (options.job != Job::render || ! options.input.has_value())
        return std::unique_ptr<juce::AudioFormatReader>();

    juce::StringArray notes;
    auto reader = openAudioFile (*options.input, &notes);

    for (const auto& note : notes)
        err << "kelmsfold-render: note: " << note << ": " << options.input->getFullPathName() << std::endl;

    return reader;
}

// Renders the input (the built-in phrase without one) at the render's rate, through the
// resampler when the file's rate is another.
int renderInput (juce::AudioPluginInstance& plugin, const RenderOptions& options,
                 std::unique_ptr<juce::AudioFormatReader> reader, double sampleRate, std::ostream& out,
                 std::ostream& err)
{
    // The built-in phrase is a few seconds long: it is held in memory; files are streamed.
    InputAudio input = reader != nullptr ? InputAudio (std::move (reader), *options.input)
                                         : InputAudio (makeDemoPhrase (sampleRate), sampleRate);

    if (std::equal_to<double>() (input.getSampleRate(), sampleRate))
        return render (plugin, options, input, sampleRate, out, err);

    auto resampled = ResampledInput::create (input, sampleRate);

    if (! resampled.ok())
        return fail (err, resampled.problem());

    err << "kelmsfold-render: resampling the input from " << input.getSampleRate() << " Hz to " << sampleRate
        << " Hz (libsoxr, high quality)" << std::endl;
    return render (plugin, options, *resampled.value(), sampleRate, out, err);
}

int runUnguarded (const RenderOptions& options, const Result<juce::File>& defaultBundle, std::ostream& out,
                  std::ostream& err)
{
    if (auto checked = checkFiles (options); ! checked.ok())
        return fail (err, checked.problem());

    // From here on an interruption stops the jobs that write files before anything is written.
    if (options.job == Job::render || options.job == Job::savePreset)
        catchInterruptions();

    auto reader = openInput (options, err);

    if (! reader.ok())
        return fail (err, reader.problem());

    const auto* file = reader.value().get();
    const auto sampleRate = options.sampleRate.value_or (file != nullptr ? file->sampleRate : demoSampleRate);

    if (sampleRate < minimumSampleRate || sampleRate > maximumSampleRate)
        return fail (err,
                     { badUsage, "sample rate " + juce::String (sampleRate) + " Hz is out of range (8000 to 384000)" });

    auto loaded = load (options, defaultBundle, sampleRate, options.blockSize);

    if (! loaded.ok())
        return fail (err, loaded.problem());

    auto& plugin = *loaded.value();

    if (options.preset.has_value())
    {
        auto restored = host::isHostedLv2 (plugin)
            ? restoreLv2Preset (plugin, *options.plugin, options.presetName, sampleRate, options.blockSize)
            : restorePreset (plugin, *options.preset);

        if (! restored.ok())
            return fail (err, restored.problem());
    }

    if (options.job != Job::render)
    {
        const auto ran = runOtherJob (plugin, options, sampleRate, out);
        return ran.ok() ? static_cast<int> (success) : fail (err, ran.problem());
    }

    return renderInput (plugin, options, std::move (reader.value()), sampleRate, out, err);
}
} // namespace

int runJob (const RenderOptions& options, const Result<juce::File>& defaultBundle, std::ostream& out, std::ostream& err)
{
    // Unwinding removes the unfinished files.
    try
    {
        return runUnguarded (options, defaultBundle, out, err);
    }
    catch (const std::bad_alloc&)
    {
        return fail (err, { failure, "out of memory" });
    }
}
} // namespace kelmsfold::render
