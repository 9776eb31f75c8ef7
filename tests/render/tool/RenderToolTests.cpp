// The command-line host as a user runs it: a separate process, its exit code, its messages and
// the files it leaves.

#include "common/JuceCompat.h"
#include "tests/support/AudioFileAccess.h"
#include "tests/support/RenderToolRun.h"
#include "tools/host/PluginHost.h"
#include "tools/render/DefaultBundle.h"
#include "tools/render/ParameterValues.h"
#include "tools/render/input/AudioFiles.h"
#include "tools/render/output/PendingFiles.h"
#include "tools/render/output/SampleQuantiser.h"
#include "tools/render/output/TailEnd.h"
#include "tools/render/report/WaveformEnvelope.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
const juce::File renderTool { KELMSFOLD_RENDER_TOOL };

using render_tool::run;
using render_tool::RunResult;
using render_tool::runUnderLimit;

// The tool running in the background with stdout and stderr in a file, so that a test can send
// it signals.
class Background
{
public:
    // ignoring: signals (as the shell's trap names them, "HUP INT") that the caller ignores, as
    // nohup or a shell starting a job with & does; the tool inherits them ignored.
    Background (const juce::StringArray& arguments, const juce::File& log, const juce::String& ignoring = {})
    {
        std::vector<std::string> words;

        if (ignoring.isNotEmpty())
            words = { "/bin/sh", "-c", ("trap '' " + ignoring + "; exec \"$0\" \"$@\"").toStdString() };

        for (const auto& word : render_tool::toolWith ({}))
            words.push_back (word.toStdString());

        for (const auto& argument : arguments)
            words.push_back (argument.toStdString());

        std::vector<char*> argv;
        argv.reserve (words.size() + 1);

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Background()
    {
        if (started && ! finished)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return started && ! finished; }

    void signal (int number) const { kill (pid, number); }

    // Stops it where it is (SIGSTOP); false if it had ended already. SIGCONT lets it go on.
    bool pause() const
    {
        kill (pid, SIGSTOP);
        siginfo_t info = {};
        return waitid (P_PID, static_cast<id_t> (pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0
            && info.si_code == CLD_STOPPED;
    }

    // Whether it ended within the time; then wait() gives how.
    bool endsWithin (std::chrono::milliseconds time) const
    {
        siginfo_t info = {};

        for (auto waited = std::chrono::milliseconds (0); waited < time; waited += std::chrono::milliseconds (20))
        {
            info.si_pid = 0;

            if (waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return false;
    }

    // The exit code, or -1 if it ended otherwise (killed by a signal, say).
    int wait()
    {
        int status = 0;
        finished = waitpid (pid, &status, 0) == pid;
        return finished && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

private:
    pid_t pid = 0;
    bool started = false, finished = false;
};

// What a WAV file's format chunk says.
struct WavFormat
{
    int tag = 0; // 1 PCM, 3 float
    int channels = 0;
    int bitsPerSample = 0;
};

WavFormat formatOf (const juce::File& wav)
{
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const auto littleEndian = [data] (size_t at, int size)
    {
        return size == 2 ? juce::ByteOrder::littleEndianShort (data + at)
                         : (int) juce::ByteOrder::littleEndianInt (data + at);
    };

    for (size_t at = 12; at + 24 <= bytes.getSize(); at += 8 + (size_t) littleEndian (at + 4, 4))
        if (std::memcmp (data + at, "fmt ", 4) == 0)
            return { littleEndian (at + 8, 2), littleEndian (at + 10, 2), littleEndian (at + 22, 2) };

    return {};
}

// The value after a prefix in the tool's messages: "tail: " gives the tail's seconds.
double numberAfter (const juce::String& output, const juce::String& prefix)
{
    return output.fromFirstOccurrenceOf (prefix, false, false).getDoubleValue();
}

// One cell of the --list-parameters table: the row that starts with the parameter's ID, the column
// under that header word (columns are aligned under the header).
juce::String listed (const juce::String& listing, const juce::String& id, const juce::String& column)
{
    const auto lines = juce::StringArray::fromLines (listing.trimEnd());
    const auto& header = lines[0];
    const auto start = header.indexOfWholeWord (column);
    auto end = start + column.length();

    while (end < header.length() && header[end] == ' ')
        ++end;

    if (start < 0)
        return "no column " + column;

    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (" ", false, false) == id)
            return (end < header.length() ? line.substring (start, end) : line.substring (start)).trim();

    return "no row " + id;
}

const float quietLevel = juce::Decibels::decibelsToGain (-90.0f);

float loudestAt (const juce::AudioBuffer<float>& audio, int frame)
{
    float loudest = 0.0f;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        loudest = std::max (loudest, std::abs (audio.getSample (channel, frame)));

    return loudest;
}

// A group the user is in other than the one a new file gets, if there is one (root may give any).
std::optional<gid_t> anotherGroup()
{
    std::vector<gid_t> groups (static_cast<size_t> (std::max (getgroups (0, nullptr), 0)));

    if (! groups.empty())
        groups.resize (static_cast<size_t> (std::max (getgroups (static_cast<int> (groups.size()), groups.data()), 0)));

    for (const auto group : groups)
        if (group != getegid())
            return group;

    if (geteuid() == 0)
        return getegid() == 65534 ? 65533 : 65534;

    return std::nullopt;
}

class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (renderTool.existsAsFile()) << renderTool.getFullPathName();
        folder = juce::File::createTempFile ("kelmsfold-render");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate = 48000.0)
    {
        auto destination = file (name);
        const auto written = audio_file_access::writeFloatWav (destination, samples, rate);
        EXPECT_TRUE (written.ok()) << written.problem().message;
        return destination;
    }

    static juce::AudioBuffer<float> read (const juce::File& wav)
    {
        auto audio = audio_file_access::read (wav);
        EXPECT_TRUE (audio.ok()) << audio.problem().message;
        return audio.ok() ? audio.value().samples : juce::AudioBuffer<float>();
    }

    static juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);

        return buffer;
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, BadInputIsRefusedWithOneLineAndNoOutputFile)
{
    const auto notWav = file ("notes.wav");
    ASSERT_TRUE (notWav.replaceWithText ("this is not audio"));
    const auto good = writeInput ("in.wav", constant (2, 4800, 0.1f)).getFullPathName();
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (juce::File (good).loadFileAsData (goodBytes));
    const auto cut = file ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (goodBytes.getData(), 1000)); // its first 1000 bytes only
    const auto fakeBundle = file ("Fake.vst3");
    ASSERT_TRUE (fakeBundle.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fakeBundle.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a library"));

    struct BadCase
    {
        const char* name;
        juce::StringArray arguments; // the output option is added by the test
        int exitCode;
        const char* message;
    };

    const std::vector<BadCase> cases {
        { "neither input nor demo", {}, 2, "give either --input IN.wav or --demo" },
        { "both input and demo", { "--demo", "--input", good }, 2, "give either --input IN.wav or --demo" },
        { "unknown option", { "--demo", "--loud" }, 2, "unknown option '--loud'" },
        { "option without value", { "--demo", "--tail" }, 2, "--tail needs a value" },
        { "missing input", { "--input", file ("absent.wav").getFullPathName() }, 1, "input file not found" },
        { "not a wav file", { "--input", notWav.getFullPathName() }, 1, "not an audio file kelmsfold-render reads" },
        { "wav file cut short",
          { "--input", cut.getFullPathName() },
          1,
          "the WAV file is cut short: its header promises 4800 frames, the file holds at most 112" },
        { "unknown parameter", { "--demo", "--set", "feedback=0.5" }, 2, "unknown parameter 'feedback'" },
        { "misspelt parameter", { "--demo", "--set", "tmie=500" }, 2, "unknown parameter 'tmie' (did you mean time?)" },
        { "unit that does not fit", { "--demo", "--set", "output=3ms" }, 2, "is not a number (in dB)" },
        { "value above range", { "--demo", "--set", "time=5000" }, 2, "out of range (40 to 2000)" },
        { "value below range", { "--demo", "--set", "output=-30" }, 2, "out of range (-24 to 6)" },
        { "malformed number", { "--demo", "--set", "repeats=0.5x" }, 2, "is not a number" },
        { "unknown choice", { "--demo", "--set", "mode=Loud" }, 2, "is not one of: Wispmark, Swellrow, Glimmet" },
        { "choice index out of range", { "--demo", "--set", "division=12" }, 2, "out of range (0 to 11)" },
        { "bad switch", { "--demo", "--set", "sync=maybe" }, 2, "is not one of: Off, On" },
        { "assignment without value", { "--demo", "--set", "time=" }, 2, "--set takes ID=VALUE" },
        { "at without seconds", { "--demo", "--at", "time=500" }, 2, "--at takes SECONDS:ID=VALUE" },
        { "at with negative time", { "--demo", "--at", "-1:time=500" }, 2, "--at takes SECONDS:ID=VALUE" },
        { "at with bad value", { "--demo", "--at", "0.5:time=9000" }, 2, "out of range (40 to 2000)" },
        { "sample rate too low", { "--demo", "--sample-rate", "100" }, 2, "--sample-rate takes a rate" },
        { "sample rate not a number", { "--demo", "--sample-rate", "fast" }, 2, "--sample-rate takes a rate" },
        { "block size zero", { "--demo", "--block-size", "0" }, 2, "--block-size takes a whole number" },
        { "block size fractional", { "--demo", "--block-size", "1.5" }, 2, "--block-size takes a whole number" },
        { "tail neither auto nor seconds", { "--demo", "--tail", "soon" }, 2, "--tail takes auto or seconds" },
        { "bits the tool does not write", { "--demo", "--bits", "8" }, 2, "--bits takes 16, 24 or 32f, not '8'" },
        { "bundle missing", { "--demo", "--plugin", file ("None.vst3").getFullPathName() }, 1, "no plug-in at" },
        { "bundle not loadable",
          { "--demo", "--plugin", fakeBundle.getFullPathName() },
          1,
          "not a loadable VST3 bundle" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = file (juce::String ("out-") + c.name + ".wav");
        juce::StringArray arguments { "--output", output.getFullPathName() };
        arguments.addArray (c.arguments);

        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.upToFirstOccurrenceOf ("\n", false, false).length(),
                   result.output.trimEnd().upToFirstOccurrenceOf ("\nusage", false, false).length())
            << "one line of error";
        EXPECT_FALSE (output.exists());
    }

    // Nothing half-written is left behind either.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*partial*").size(), 0);
    EXPECT_EQ (run ({ "--demo", "--output", file ("nowhere/out.wav").getFullPathName() }).exitCode, 1);
}

TEST_F (RenderTool, ReadsPcmAndFloatInputs)
{
    for (const int bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto input = file ("in-" + juce::String (bits) + ".wav");

        {
            auto writer =
                JuceCompat::createWavWriter (std::make_unique<juce::FileOutputStream> (input), 44100.0, 1, bits);
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (constant (1, 4410, 0.25f), 0, 4410));
        }

        const auto output = file ("out-" + juce::String (bits) + ".wav");
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--tail", "0.1" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = read (output);
        EXPECT_EQ (rendered.getNumChannels(), 1);
        EXPECT_EQ (rendered.getNumSamples(), 4410 + 4410);
        EXPECT_NEAR (rendered.getSample (0, 100), 0.25f, 1e-4f);
        EXPECT_EQ (rendered.getSample (0, 8000), 0.0f);
    }
}

TEST_F (RenderTool, RendersAreDeterministic)
{
    const juce::StringArray settings { "--demo",     "--set",  "mode=Glimmet", "--set",     "direction=Alternating",
                                       "--set",      "age=on", "--set",        "drift=0.6", "--at",
                                       "1.5:mode=1", "--tail", "0.5" };
    auto first = settings;
    first.addArray ({ "--output", file ("a.wav").getFullPathName() });
    auto second = settings;
    second.addArray ({ "--output", file ("b.wav").getFullPathName(), "--plot", file ("b.png").getFullPathName() });

    ASSERT_EQ (run (first).exitCode, 0);
    ASSERT_EQ (run (second).exitCode, 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("b.wav").loadFileAsData (b));
    EXPECT_GT (a.getSize(), 48000u * 6u * 2u * 4u);
    EXPECT_TRUE (a == b);

    const auto picture = juce::ImageFileFormat::loadFrom (file ("b.png"));
    EXPECT_TRUE (picture.isValid());
}

TEST_F (RenderTool, SetIsInForceFromTheFirstSample)
{
    const auto input = writeInput ("in.wav", constant (2, 2400, 0.5f));
    const auto output = file ("out.wav");
    ASSERT_EQ (run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0",
                      "--set", "output=-12", "--tail", "0" })
                   .exitCode,
               0);

    const auto rendered = read (output);
    ASSERT_EQ (rendered.getNumSamples(), 2400);
    const auto expected = 0.5f * std::pow (10.0f, -12.0f / 20.0f);

    // A glide from the default 0 dB would start near 0.5.
    EXPECT_NEAR (rendered.getSample (0, 0), expected, 1e-6f);
    EXPECT_NEAR (rendered.getSample (1, 2399), expected, 1e-6f);
}

TEST_F (RenderTool, AtLandsOnTheFirstBlockAtOrAfterItsTime)
{
    const auto input = writeInput ("in.wav", constant (1, 9600, 0.5f));
    const auto output = file ("out.wav");
    // 0.1 s is frame 4800; with blocks of 512 the first block at or after it starts at 5120.
    ASSERT_EQ (run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0",
                      "--at", "0.1:output=-12", "--tail", "0", "--block-size", "512" })
                   .exitCode,
               0);

    const auto rendered = read (output);
    ASSERT_EQ (rendered.getNumChannels(), 1);

    for (int i = 0; i < 5120; ++i)
        ASSERT_EQ (rendered.getSample (0, i), 0.5f) << i;

    EXPECT_LT (rendered.getSample (0, 5120), 0.5f);
    EXPECT_LT (rendered.getSample (0, 9599), 0.5f * 0.6f);
}

TEST_F (RenderTool, HostTempoDrivesTheSyncedDelay)
{
    juce::AudioBuffer<float> impulse (2, 48000);
    impulse.clear();
    impulse.setSample (0, 0, 0.5f);
    impulse.setSample (1, 0, 0.5f);
    const auto input = writeInput ("impulse.wav", impulse);

    const auto echoFrame = [&] (const juce::StringArray& extra)
    {
        const auto output = file ("echo.wav");
        juce::StringArray arguments { "--input",  input.getFullPathName(),
                                      "--output", output.getFullPathName(),
                                      "--set",    "sync=on",
                                      "--set",    "division=1/8 D",
                                      "--set",    "tempo=100",
                                      "--set",    "mix=1",
                                      "--set",    "drift=0",
                                      "--set",    "repeats=0",
                                      "--tail",   "0" };
        arguments.addArray (extra);
        EXPECT_EQ (run (arguments).exitCode, 0);

        const auto rendered = read (output);
        int loudest = 1;

        for (int i = 1; i < rendered.getNumSamples(); ++i)
            if (std::abs (rendered.getSample (0, i)) > std::abs (rendered.getSample (0, loudest)))
                loudest = i;

        return loudest;
    };

    EXPECT_EQ (echoFrame ({ "--host-bpm", "120" }), 18000); // 375 ms
    EXPECT_EQ (echoFrame ({}), 21600); // 450 ms from the manual 100 BPM
    EXPECT_EQ (echoFrame ({ "--host-bpm", "0" }), 21600);
}

TEST_F (RenderTool, TellsVersionsAndBenchmarks)
{
    // The plug-in is named by its bundle, the one found beside the tool or the one given, never
    // by the module inside it (which JUCE 8's hosting reports).
    const auto besideTool = renderTool.getSiblingFile ("KelmsfoldDelays.vst3").getFullPathName();
    const auto given = juce::File (KELMSFOLD_TEST_BUNDLE).getFullPathName();

    for (const auto& [arguments, bundle] : { std::pair (juce::StringArray { "--version" }, besideTool),
                                             std::pair (juce::StringArray { "--plugin", given, "--version" }, given) })
    {
        const auto version = run (arguments);
        ASSERT_EQ (version.exitCode, 0) << version.output;
        EXPECT_EQ (version.output,
                   "kelmsfold-render 0.1.3\nplug-in: KelmsfoldDelays 0.1.3 by Quillmere Audio (" + bundle + ")\n");
    }

    EXPECT_EQ (run ({ "--version", "--demo" }).exitCode, 2);

    const auto bench = run ({ "--bench", "0.5", "--block-size", "256" });
    ASSERT_EQ (bench.exitCode, 0) << bench.output;
    EXPECT_TRUE (bench.output.contains ("real-time factor: "));
    EXPECT_TRUE (bench.output.contains ("ns per frame: "));
    EXPECT_GT (bench.output.fromFirstOccurrenceOf ("ns per frame: ", false, false).getDoubleValue(), 0.0);
}

TEST_F (RenderTool, ListsParametersInTheirOwnUnitsWithRangesAndChoices)
{
    const auto preset = file ("p.vstpreset");
    ASSERT_EQ (
        run ({ "--set", "output=-6", "--set", "mode=Swellrow", "--save-preset", preset.getFullPathName() }).exitCode,
        0);
    const auto listing = run ({ "--preset", preset.getFullPathName(), "--list-parameters" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    const auto lines = juce::StringArray::fromLines (listing.output.trimEnd());
    ASSERT_EQ (lines.size(), 17) << "a header and the 16 parameters";
    EXPECT_TRUE (lines[0].startsWith ("ID ")) << lines[0];

    struct Cell
    {
        const char* id;
        const char* column;
        const char* text;
    };

    const Cell cells[] {
        { "time", "NAME", "Time" },
        { "time", "VALUE", "375" },
        { "time", "DEFAULT", "375 ms" },
        { "time", "UNIT", "ms" },
        { "time", "RANGE", "40 … 2000 ms" },
        { "output", "VALUE", "-6.0" },
        { "output", "DEFAULT", "0.0 dB" }, // the default, not the preset's value
        { "output", "RANGE", "-24.0 … 6.0 dB" },
        { "repeats", "DEFAULT", "0.520" },
        { "repeats", "RANGE", "0.000 … 0.900" },
        { "character", "NAME", "Memory / Tide / Light" },
        { "mode", "VALUE", "Swellrow" },
        { "mode", "DEFAULT", "Wispmark" },
        { "mode", "RANGE", "Wispmark | Swellrow | Glimmet" },
        { "division", "DEFAULT", "1/8 D" },
        { "bypass", "DEFAULT", "Off" },
        { "bypass", "RANGE", "Off | On" },
    };

    for (const auto& c : cells)
        EXPECT_EQ (listed (listing.output, c.id, c.column), juce::String::fromUTF8 (c.text))
            << c.id << ' ' << c.column << '\n'
            << listing.output;

    // Aligned: every row has a space before each column of the header and text at its start.
    for (const auto* column : { "NAME", "VALUE", "DEFAULT" })
    {
        const auto at = lines[0].indexOfWholeWord (column);

        for (const auto& line : lines)
            EXPECT_TRUE (line[at - 1] == ' ' && line[at] != ' ') << column << ": " << line;
    }
}

TEST_F (RenderTool, HelpDescribesEveryOptionWithAnExample)
{
    const char* const options[] { "--plugin", "--input",   "--demo",     "--output",      "--preset",
                                  "--set",    "--at",      "--host-bpm", "--sample-rate", "--block-size",
                                  "--tail",   "--bits",    "--plot",     "--save-preset", "--list-parameters",
                                  "--bench",  "--version", "--help" };

    for (const auto* flag : { "--help", "-h" })
    {
        SCOPED_TRACE (flag);
        const auto help = run ({ flag });
        ASSERT_EQ (help.exitCode, 0) << help.output;
        const auto lines = juce::StringArray::fromLines (help.output);
        const auto optionsAt = lines.indexOf ("options:");
        ASSERT_GE (optionsAt, 0) << help.output;

        for (const auto* option : options)
        {
            const auto described = [&] (const juce::String& line)
            { return line.trimStart().startsWith (juce::String (option) + " "); };
            const auto* row = std::find_if (lines.begin() + optionsAt, lines.end(), described);
            ASSERT_NE (row, lines.end()) << option << " is not described:\n" << help.output;
            EXPECT_GT (row->trimStart().fromFirstOccurrenceOf ("  ", false, false).trim().length(), 10) << *row;
            ASSERT_NE (row + 1, lines.end());
            EXPECT_TRUE ((row + 1)->trim().startsWith ("e.g. " + juce::String (option))) << *(row + 1);
        }

        for (const auto* part : { "usage: kelmsfold-render", "jobs:", "exit codes:", "  130  ",
                                  "examples:", "--set time=500ms --set output=-6dB" })
            EXPECT_TRUE (help.output.contains (part)) << part;
    }

    EXPECT_EQ (run ({ "--demo", "--loud", "--help" }).exitCode, 0) << "help wins over mistakes";
}

TEST_F (RenderTool, BadCommandLinesAreOneLineThenTheUsage)
{
    const auto input = writeInput ("in.wav", constant (2, 480, 0.1f)).getFullPathName();
    const auto output = file ("out.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { "unknown option", { "--demo", "--output", output, "--fast" }, "unknown option '--fast'" },
        { "word without option", { "--demo", "--output", output, "loud" }, "unexpected argument 'loud'" },
        { "missing value at the end", { "--demo", "--output" }, "--output needs a value" },
        { "repeated output", { "--demo", "--output", output, "--output", output }, "--output may be given only once" },
        { "repeated flag", { "--demo", "--demo", "--output", output }, "--demo may be given only once" },
        { "repeated tail",
          { "--demo", "--output", output, "--tail", "1", "--tail", "2" },
          "--tail may be given only once" },
        { "bench with an input",
          { "--bench", "1", "--input", input },
          "--bench takes only --plugin or --format, --preset, --set, --sample-rate and --block-size" },
        { "listing with a render",
          { "--list-parameters", "--demo", "--output", output },
          "--list-parameters takes no other options than --plugin or --format and --preset" },
        { "version with a value",
          { "--version", "--set", "time=500" },
          "--version takes no other option than --plugin or --format" },
        { "bench with a listing",
          { "--bench", "1", "--list-parameters" },
          "--list-parameters takes no other options than --plugin or --format and --preset" },
        { "format of no kind the tool loads",
          { "--format", "lv2", "--version" },
          "--format takes vst3 or clap, not 'lv2'" },
        { "format with a named bundle",
          { "--format", "clap", "--plugin", "Other.clap", "--version" },
          "--format chooses the form of KelmsfoldDelays: a --plugin bundle has its own" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        const auto lines = juce::StringArray::fromLines (result.output);
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], "kelmsfold-render: error: " + juce::String (c.message));
        EXPECT_TRUE (lines[1].startsWith ("usage: kelmsfold-render ")) << result.output;
        EXPECT_FALSE (juce::File (output).exists());
    }

    // Options that add up may repeat.
    EXPECT_EQ (run ({ "--demo", "--output", output, "--set", "mix=0", "--set", "time=100", "--at", "0:mix=0.5", "--at",
                      "1:mix=0", "--tail", "0" })
                   .exitCode,
               0);
}

TEST_F (RenderTool, AtAfterTheRenderEndsIsAWarningAndTheRenderStillHappens)
{
    // 24000 frames in blocks of 512: the last block starts at frame 23552 (0.490667 s).
    const auto input = writeInput ("in.wav", constant (1, 24000, 0.5f));

    struct Case
    {
        const char* at;
        const char* tail;
        const char* warning; // nothing: no warning
    };

    const Case cases[] {
        { "12.5:output=-6", "0", "--at 12.5 s is after the end of the render (0.5 s); it has no effect" },
        { "0.5:output=-6", "0", "--at 0.5 s is after the end of the render (0.5 s); it has no effect" },
        { "0.495:output=-6", "0", "--at 0.495 s falls in the last block of the render (0.5 s); it has no effect" },
        { "0.49:output=-6", "0", nullptr },
        { "0.5:output=-6", "0.5", nullptr },
        { "3:output=-6", "auto", "--at 3 s is after the end of the render (" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.at) + " tail " + c.tail);
        const auto output = file ("out.wav");
        output.deleteFile();
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--set", "repeats=0", "--tail", c.tail, "--at", c.at });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (output.existsAsFile());

        if (c.warning == nullptr)
            EXPECT_FALSE (result.output.contains ("warning: --at")) << result.output;
        else
            EXPECT_TRUE (result.output.contains ("kelmsfold-render: warning: " + juce::String (c.warning)))
                << result.output;
    }
}

TEST_F (RenderTool, PresetsCarryTheStateThroughTheVst3Path)
{
    // Saved as a host's preset browser saves it, restored into a new instance: the same values,
    // the same sound as the settings themselves, and the same preset saved again.
    const auto preset = file ("glimmet.vstpreset");
    const juce::StringArray settings { "--set", "mode=Glimmet", "--set", "time=800", "--set", "repeats=0.7" };

    auto saveArguments = settings;
    saveArguments.addArray ({ "--save-preset", preset.getFullPathName() });
    const auto saved = run (saveArguments);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 48u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "VST3");

    const auto listing = run ({ "--preset", preset.getFullPathName(), "--list-parameters" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    EXPECT_EQ (listed (listing.output, "mode", "VALUE"), "Glimmet") << listing.output;
    EXPECT_EQ (listed (listing.output, "time", "VALUE"), "800");
    EXPECT_EQ (listed (listing.output, "repeats", "VALUE"), "0.700");
    EXPECT_EQ (listed (listing.output, "character", "VALUE"), "0.550") << "the others at their defaults";

    const auto fromPreset = file ("from-preset.wav");
    const auto again = file ("again.vstpreset");
    ASSERT_EQ (run ({ "--demo", "--preset", preset.getFullPathName(), "--output", fromPreset.getFullPathName(),
                      "--save-preset", again.getFullPathName() })
                   .exitCode,
               0);
    const auto fromSettings = file ("from-settings.wav");
    auto renderArguments = settings;
    renderArguments.addArray ({ "--demo", "--output", fromSettings.getFullPathName() });
    ASSERT_EQ (run (renderArguments).exitCode, 0);

    juce::MemoryBlock presetSound, settingsSound, bytesAgain;
    ASSERT_TRUE (fromPreset.loadFileAsData (presetSound));
    ASSERT_TRUE (fromSettings.loadFileAsData (settingsSound));
    EXPECT_TRUE (presetSound == settingsSound) << "a render from the preset sounds as one from its settings";
    ASSERT_TRUE (again.loadFileAsData (bytesAgain));
    EXPECT_TRUE (bytesAgain == bytes) << "the restored state saves as the same preset";
}

TEST_F (RenderTool, APresetThatIsNoneIsRefused)
{
    const auto notPreset = file ("notes.vstpreset");
    ASSERT_TRUE (notPreset.replaceWithText ("this is not a preset"));
    const auto output = file ("out.wav");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    const Case cases[] {
        { "not a preset",
          { "--demo", "--preset", notPreset.getFullPathName(), "--output", output.getFullPathName() },
          1,
          "not a VST3 preset this plug-in takes" },
        { "missing preset",
          { "--demo", "--preset", file ("absent.vstpreset").getFullPathName(), "--output", output.getFullPathName() },
          1,
          "cannot read" },
        { "save with render options but no render",
          { "--tail", "1", "--save-preset", file ("p.vstpreset").getFullPathName() },
          2,
          "--save-preset without a render takes only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (RenderTool, NeverWritesOverItsInputOrOneOutputOverAnother)
{
    const auto input = writeInput ("in.wav", constant (2, 4800, 0.1f));
    juce::MemoryBlock inputBytes;
    ASSERT_TRUE (input.loadFileAsData (inputBytes));
    ASSERT_TRUE (file ("sub").createDirectory());
    const auto link = file ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto& in = input.getFullPathName();
    const auto folderPath = folder.getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { "output is the input", { "--input", in, "--output", in }, "--input and --output name the same file" },
        { "output is the input through ./",
          { "--input", in, "--output", folderPath + "/./in.wav" },
          "--input and --output name the same file" },
        { "output is the input through ..",
          { "--input", in, "--output", folderPath + "/sub/../in.wav" },
          "--input and --output name the same file" },
        { "output is the input through a link",
          { "--input", in, "--output", link.getFullPathName() },
          "--input and --output name the same file" },
        { "plot is the output",
          { "--demo", "--output", file ("out.wav").getFullPathName(), "--plot", file ("out.wav").getFullPathName() },
          "--output and --plot name the same file" },
        { "preset saved over the input",
          { "--input", in, "--output", file ("o.wav").getFullPathName(), "--save-preset", in },
          "--input and --save-preset name the same file" },
        { "audio under a picture's name",
          { "--demo", "--output", file ("x.png").getFullPathName() },
          "--output writes a WAV file: give it a .wav name, not 'x.png'" },
        { "picture under an audio name",
          { "--demo", "--output", file ("o.wav").getFullPathName(), "--plot", file ("p.wav").getFullPathName() },
          "--plot writes a PNG picture: give it a .png name, not 'p.wav'" },
        { "preset under an audio name",
          { "--demo", "--output", file ("o.wav").getFullPathName(), "--save-preset", file ("p.wav").getFullPathName() },
          "--save-preset writes a VST3 preset: give it a .vstpreset name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "one line";

        juce::MemoryBlock bytesNow;
        ASSERT_TRUE (input.loadFileAsData (bytesNow));
        EXPECT_TRUE (bytesNow == inputBytes) << "the input is untouched";
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2) << "no file written";
    }
}

TEST_F (RenderTool, ValuesMayCarryTheirUnitsAsPeopleTypeThem)
{
    struct Case
    {
        const char* set;
        const char* shown;
    };

    const Case cases[] {
        { "time=500ms", "500" },         { "time=0.5s", "500" },        { "time=1.25 s", "1250" },
        { "output=-6dB", "-6.0" },       { "output=-6 db", "-6.0" },    { "repeats=70%", "0.700" },
        { "mix=12.5%", "0.125" },        { "tempo=98bpm", "98.0" },     { "division=1/8D", "1/8 D" },
        { "division=1/16 t", "1/16 T" }, { "mode=glimmet", "Glimmet" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        const auto preset = file ("p.vstpreset");
        const auto saved = run ({ "--set", c.set, "--save-preset", preset.getFullPathName() });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;

        const auto listing = run ({ "--preset", preset.getFullPathName(), "--list-parameters" });
        const auto id = juce::String (c.set).upToFirstOccurrenceOf ("=", false, false);
        EXPECT_EQ (listed (listing.output, id, "VALUE"), c.shown) << listing.output;
    }
}

// The last frame at or above -90 dBFS on any channel, -1 if none.
int lastSoundIn (const juce::AudioBuffer<float>& audio)
{
    for (int frame = audio.getNumSamples() - 1; frame >= 0; --frame)
        if (loudestAt (audio, frame) >= quietLevel)
            return frame;

    return -1;
}

// Each automatic tail against a fixed 30 s render of the same settings (the plug-in's whole tail):
// the automatic file is the first frames of the fixed one, bit for bit, and holds every frame of
// it above -90 dBFS and 0.1 s more. Far-apart repeats leave seconds of silence between them, and
// the gate and the swell hide repeats for a while: none may end the tail early.
TEST_F (RenderTool, AutomaticTailKeepsEverySoundOfThePluginsTail)
{
    // Half a second of sound; with mix 1 only the repeats are heard after it.
    const auto input = writeInput ("in.wav", constant (2, 24000, 0.25f));
    constexpr int margin = 4800, wholeTail = 30 * 48000;

    struct Case
    {
        const char* name;
        juce::StringArray settings;
        const char* hostBpm;
        double shortest, longest; // the tail in seconds, from what the settings let through
    };

    const juce::StringArray farApart { "time=2000", "repeats=0.3", "mix=1" };
    const juce::StringArray barAt80 { "sync=On", "division=1 bar", "repeats=0.3", "mix=1" };
    const juce::StringArray barAt40 { "sync=On", "division=1 bar", "repeats=0.85", "mix=1" };
    const auto with = [] (juce::StringArray settings, const char* more)
    {
        settings.add (more);
        return settings;
    };

    const Case cases[] {
        { "dry: silence as soon as the input ends", { "mix=0" }, nullptr, 0.1, 0.1 },
        { "one echo, 0.5 s after the input's end", { "time=500", "repeats=0", "mix=1" }, nullptr, 0.6, 1.1 },
        { "repeats at half level", { "time=500", "repeats=0.5", "mix=1" }, nullptr, 3.0, 29.0 },
        { "repeats 2 s apart, 1.5 s of silence between", farApart, nullptr, 10.0, 29.0 },
        { "Wispmark, a bar at 80 BPM", with (barAt80, "mode=Wispmark"), "80", 10.0, 29.0 },
        { "Swellrow, a bar at 80 BPM", with (barAt80, "mode=Swellrow"), "80", 10.0, 29.0 },
        { "Glimmet, a bar at 80 BPM", with (barAt80, "mode=Glimmet"), "80", 10.0, 29.0 },
        { "Wispmark, a bar at 40 BPM", with (barAt40, "mode=Wispmark"), "40", 20.0, 30.0 },
        { "Swellrow, a bar at 40 BPM", with (barAt40, "mode=Swellrow"), "40", 20.0, 30.0 },
        { "Glimmet, a bar at 40 BPM", with (barAt40, "mode=Glimmet"), "40", 20.0, 30.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray arguments { "--input", input.getFullPathName() };

        for (const auto& setting : c.settings)
            arguments.addArray ({ "--set", setting });

        if (c.hostBpm != nullptr)
            arguments.addArray ({ "--host-bpm", c.hostBpm });

        const auto renderTo = [&] (const char* name, const juce::StringArray& more)
        {
            auto all = arguments;
            all.addArray ({ "--output", file (name).getFullPathName() });
            all.addArray (more);
            return run (all);
        };
        const auto automatic = renderTo ("auto.wav", {});
        const auto fixed = renderTo ("fixed.wav", { "--tail", "30" });
        ASSERT_EQ (automatic.exitCode, 0) << automatic.output;
        ASSERT_EQ (fixed.exitCode, 0) << fixed.output;
        const auto cut = read (file ("auto.wav"));
        const auto whole = read (file ("fixed.wav"));
        ASSERT_EQ (whole.getNumSamples(), 24000 + wholeTail);

        const auto kept = std::min (lastSoundIn (whole) + 1 + margin, whole.getNumSamples());
        ASSERT_EQ (cut.getNumSamples(), std::max (kept, 24000 + margin)) << "every sound of the whole tail, then 0.1 s";

        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (cut.getReadPointer (channel), whole.getReadPointer (channel),
                                    sizeof (float) * static_cast<size_t> (cut.getNumSamples())),
                       0);

        const auto seconds = (cut.getNumSamples() - 24000) / 48000.0;
        EXPECT_GE (seconds, c.shortest);
        EXPECT_LE (seconds, c.longest);
        const auto why = cut.getNumSamples() == whole.getNumSamples()
            ? juce::String ("the plug-in's 30 s tail length")
            : juce::String ("0.1 s past the last sound above -90 dBFS in the plug-in's 30 s tail");
        EXPECT_TRUE (
            automatic.output.contains ("kelmsfold-render: tail: " + juce::String (seconds, 2) + " s (" + why + ")\n"))
            << automatic.output;
    }
}

TEST_F (RenderTool, FixedTailGivesTheExactLengthAndWarnsWhenItCutsRepeatsOff)
{
    const auto input = writeInput ("in.wav", constant (2, 24000, 0.25f));

    struct Case
    {
        const char* tail;
        juce::StringArray settings;
        int frames;
        bool warns;
    };

    const Case cases[] {
        { "0", { "time=500", "repeats=0", "mix=1" }, 24000, false },
        { "0.25", { "mix=0" }, 24000 + 12000, false },
        { "0.8", { "time=1000", "repeats=0.9", "mix=1" }, 24000 + 38400, true },
        { "3600e-4", { "mix=0" }, 24000 + 17280, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tail);
        const auto output = file ("out.wav");
        juce::StringArray arguments { "--input",  input.getFullPathName(),
                                      "--output", output.getFullPathName(),
                                      "--tail",   c.tail };

        for (const auto& setting : c.settings)
            arguments.addArray ({ "--set", setting });

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (read (output).getNumSamples(), c.frames);
        EXPECT_FALSE (result.output.contains ("tail: ")) << "a tail asked for needs no report";

        // The repeat sounding at the end is the input's echo at -12 dBFS.
        const auto warning = juce::String ("kelmsfold-render: warning: the output still reaches ");
        EXPECT_EQ (result.output.contains (warning), c.warns) << result.output;

        if (c.warns)
        {
            EXPECT_NEAR (numberAfter (result.output, warning), -12.0, 1.0) << result.output;
            EXPECT_TRUE (result.output.contains (" dBFS at the end of the tail; use a longer --tail\n"));
        }
    }
}

TEST_F (RenderTool, BitsChooseTheFormatAndPcmIsDitheredNearTheValue)
{
    const auto input = writeInput ("in.wav", constant (2, 4800, 0.25f));

    struct Case
    {
        juce::StringArray bits;
        WavFormat format;
        float tolerance; // of a dry render of 0.25
    };

    const Case cases[] {
        { {}, { 3, 2, 32 }, 1e-6f },
        { { "--bits", "32f" }, { 3, 2, 32 }, 1e-6f },
        { { "--bits", "24" }, { 1, 2, 24 }, 2.0f / 8388608.0f },
        { { "--bits", "16" }, { 1, 2, 16 }, 2.0f / 32768.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits.joinIntoString (" "));
        const auto output = file ("out.wav");
        juce::StringArray arguments {
            "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0", "--tail", "0"
        };
        arguments.addArray (c.bits);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto format = formatOf (output);
        EXPECT_EQ (format.tag, c.format.tag);
        EXPECT_EQ (format.channels, c.format.channels);
        EXPECT_EQ (format.bitsPerSample, c.format.bitsPerSample);

        const auto rendered = read (output);
        ASSERT_EQ (rendered.getNumSamples(), 4800);
        const auto range = rendered.findMinMax (0, 0, 4800).getUnionWith (rendered.findMinMax (1, 0, 4800));
        EXPECT_NEAR (range.getStart(), 0.25f, c.tolerance);
        EXPECT_NEAR (range.getEnd(), 0.25f, c.tolerance);
    }
}

// An output named .flac is FLAC (24-bit unless --bits says 16): decoded by another program (sox),
// it gives the very samples of the same render written as PCM WAV, dither included. A float FLAC
// does not exist: asking for one is a mistake on the command line.
TEST_F (RenderTool, FlacOutputDecodesToTheSamplesOfTheWavOutput)
{
    const struct
    {
        juce::StringArray bits;
        int wavBits;
    } cases[] { { {}, 24 }, { { "--bits", "16" }, 16 }, { { "--bits", "24" }, 24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits.joinIntoString (" "));
        const auto renderTo = [&c] (const juce::File& output, int wavBits)
        {
            juce::StringArray arguments { "--demo", "--output", output.getFullPathName(), "--tail", "1" };
            arguments.addArray (
                c.bits.isEmpty() && wavBits != 0 ? juce::StringArray { "--bits", juce::String (wavBits) } : c.bits);
            return run (arguments);
        };
        const auto flac = file ("out.flac"), wav = file ("out.wav"), decoded = file ("decoded.wav");
        const auto flacRun = renderTo (flac, 0);
        ASSERT_EQ (flacRun.exitCode, 0) << flacRun.output;
        ASSERT_EQ (renderTo (wav, c.wavBits).exitCode, 0);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (flac.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString().substring (0, 4), "fLaC");
        const auto sox = render_tool::runCommand ({ "sox", flac.getFullPathName(), decoded.getFullPathName() });
        ASSERT_EQ (sox.exitCode, 0) << sox.output;
        EXPECT_EQ (formatOf (decoded).bitsPerSample, c.wavBits);

        const auto expected = read (wav), got = read (decoded);
        ASSERT_EQ (got.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());

        for (int channel = 0; channel < expected.getNumChannels(); ++channel)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (channel, i), expected.getSample (channel, i)) << channel << ", " << i;
    }

    const auto floatFlac = run ({ "--demo", "--output", file ("float.flac").getFullPathName(), "--bits", "32f" });
    EXPECT_EQ (floatFlac.exitCode, 2);
    EXPECT_TRUE (floatFlac.output.contains ("a FLAC --output holds 16 or 24-bit samples")) << floatFlac.output;
    EXPECT_FALSE (file ("float.flac").exists());
}

TEST_F (RenderTool, DitherIsTriangularReproducibleAndKeepsDetailBelowOneStep)
{
    const int length = 96000;
    juce::AudioBuffer<float> quietSine (1, length);

    // 0.4 of a 16-bit step: rounded without dither, every sample would be 0.
    for (int i = 0; i < length; ++i)
        quietSine.setSample (0, i, static_cast<float> (0.4 / 32768.0 * std::sin (0.05 * i)));

    const auto silence = writeInput ("silence.wav", constant (1, length, 0.0f));
    const auto sine = writeInput ("sine.wav", quietSine);

    const auto render16 = [this] (const juce::File& input, const juce::String& name)
    {
        const auto output = file (name);
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--tail", "0", "--bits", "16" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return read (output);
    };

    // Silence comes out as TPDF noise of ±1 step, rounded: 0 three times in four, ±1 an eighth each.
    const auto noise = render16 (silence, "noise.wav");
    ASSERT_EQ (noise.getNumSamples(), length);
    std::map<int, int> counts;

    for (int i = 0; i < length; ++i)
        ++counts[juce::roundToInt (noise.getSample (0, i) * 32768.0f)];

    EXPECT_EQ (counts.size(), 3u) << "only -1, 0 and 1 step";
    EXPECT_NEAR (counts[0] / (double) length, 0.75, 0.01);
    EXPECT_NEAR (counts[-1] / (double) length, 0.125, 0.01);
    EXPECT_NEAR (counts[1] / (double) length, 0.125, 0.01);

    juce::MemoryBlock first, second;
    ASSERT_TRUE (file ("noise.wav").loadFileAsData (first));
    render16 (silence, "again.wav");
    ASSERT_TRUE (file ("again.wav").loadFileAsData (second));
    EXPECT_TRUE (first == second) << "the same dither in every run";

    // On average the dithered steps follow the sine below one step.
    const auto kept = render16 (sine, "sine16.wav");
    double along = 0.0, power = 0.0;

    for (int i = 0; i < length; ++i)
    {
        along += kept.getSample (0, i) * quietSine.getSample (0, i);
        power += quietSine.getSample (0, i) * quietSine.getSample (0, i);
    }

    EXPECT_NEAR (along / power, 1.0, 0.1);
}

TEST_F (RenderTool, ReportsThePeakAndTheSamplesClipped)
{
    // Half the input clips at +6 dB, half does not.
    auto loudThenQuiet = constant (2, 4800, 0.1f);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (loudThenQuiet.getWritePointer (channel), 0.9f, 2400);

    const auto input = writeInput ("in.wav", loudThenQuiet);
    const auto peak = 20.0 * std::log10 (0.9 * std::pow (10.0, 6.0 / 20.0));

    struct Case
    {
        const char* bits;
        const char* clipped; // the end of the report
        float loudest; // in the file
    };

    const Case cases[] {
        { "16", ", 4800 samples clipped\n", 32767.0f / 32768.0f },
        { "24", ", 4800 samples clipped\n", 8388607.0f / 8388608.0f },
        { "32f", "\n", 1.7958f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto output = file ("out.wav");
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--set", "output=+6dB", "--tail", "0", "--bits", c.bits });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        EXPECT_TRUE (result.output.contains ("kelmsfold-render: peak " + juce::String (peak, 2) + " dBFS" + c.clipped))
            << result.output;

        const auto rendered = read (output);
        EXPECT_NEAR (rendered.getSample (0, 0), c.loudest, 1e-4f) << "held at the format's limit";
        EXPECT_NEAR (rendered.getSample (1, 4799), 0.1f * std::pow (10.0f, 0.3f), 1e-3f) << "not clipped";
    }
}

TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileAndExits130)
{
    const auto outputs = file ("out");
    ASSERT_TRUE (outputs.createDirectory());

    for (const int signalNumber : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signalNumber);
        const auto log = file ("log.txt");
        const auto output = outputs.getChildFile ("long.wav");
        Background tool ({ "--demo", "--output", output.getFullPathName(), "--tail", "3600" }, log);
        ASSERT_TRUE (tool.isRunning());

        // Signalled while it writes: once its hidden file is there.
        for (int i = 0; i < 400 && outputs.getNumberOfChildFiles (juce::File::findFiles) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));

        ASSERT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 1) << "the render has started";
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        tool.signal (signalNumber);

        EXPECT_EQ (tool.wait(), 130);
        EXPECT_TRUE (log.loadFileAsString().endsWith ("kelmsfold-render: interrupted\n")) << log.loadFileAsString();
        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 0) << "neither the file nor a hidden one";
    }
}

// The files a render writes get the mode a plain write would leave: a file replaced keeps its mode
// whatever the umask, and its group; a new file gets the mode any new file gets under the user's
// umask, not a private temporary file's 0600 nor one fixed mode for everybody.
TEST_F (RenderTool, WrittenFilesHaveTheModeAPlainWriteLeaves)
{
    const std::array<juce::File, 3> written { file ("out.wav"), file ("out.png"), file ("out.vstpreset") };
    const auto group = anotherGroup();

    struct Case
    {
        const char* what;
        const char* umask;
        int before; // the mode of the file replaced; -1: none there
        bool inAnotherGroup; // the file replaced belongs to another of the user's groups
        int mode;
    };

    const Case cases[] {
        { "new under umask 002", "002", -1, false, 0664 },
        { "new under umask 022", "022", -1, false, 0644 },
        { "new under umask 077", "077", -1, false, 0600 },
        { "a private file replaced", "022", 0600, false, 0600 },
        { "a group's file replaced", "022", 0640, true, 0640 },
        { "a shared file replaced under a narrower umask", "077", 0664, false, 0664 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& output : written)
        {
            if (c.before < 0)
                continue;

            ASSERT_TRUE (output.replaceWithText ("the user's old file"));
            ASSERT_EQ (chmod (output.getFullPathName().toRawUTF8(), static_cast<mode_t> (c.before)), 0);

            if (c.inAnotherGroup && group.has_value())
            {
                ASSERT_EQ (chown (output.getFullPathName().toRawUTF8(), static_cast<uid_t> (-1), *group), 0);
            }
        }

        const auto result = render_tool::runCommand (render_tool::joined (
            { "/bin/sh", "-c", juce::String ("umask ") + c.umask + "; exec \"$0\" \"$@\"" },
            render_tool::toolWith ({ "--demo", "--tail", "0", "--output", written[0].getFullPathName(), "--plot",
                                     written[1].getFullPathName(), "--save-preset", written[2].getFullPathName() })));
        ASSERT_EQ (result.exitCode, 0) << result.output;

        for (const auto& output : written)
        {
            struct stat status = {};
            ASSERT_EQ (stat (output.getFullPathName().toRawUTF8(), &status), 0) << output.getFileName();
            EXPECT_NE (output.loadFileAsString(), "the user's old file") << output.getFileName();
            EXPECT_EQ (status.st_mode & 07777, static_cast<mode_t> (c.mode)) << output.getFileName();

            if (c.inAnotherGroup && group.has_value())
            {
                EXPECT_EQ (status.st_gid, *group) << output.getFileName();
            }

            EXPECT_TRUE (output.deleteFile());
        }
    }
}

// A caller that ignores a signal means the render to go on through it: nohup ignores SIGHUP so that
// a render outlives its terminal, and a shell ignores SIGINT for the jobs a script starts with &.
TEST_F (RenderTool, ASignalTheCallerIgnoresDoesNotInterrupt)
{
    const auto outputs = file ("out");
    ASSERT_TRUE (outputs.createDirectory());
    const juce::StringArray job { "--demo", "--tail", "60", "--output" };
    const auto undisturbed = file ("undisturbed.wav");
    auto undisturbedRun = job;
    undisturbedRun.add (undisturbed.getFullPathName());
    const auto reference = run (undisturbedRun);
    ASSERT_EQ (reference.exitCode, 0) << reference.output;

    for (const auto& [name, number] : { std::pair { "HUP", SIGHUP }, std::pair { "INT", SIGINT } })
    {
        SCOPED_TRACE (name);
        const auto output = outputs.getChildFile ("kept.wav");
        const auto log = file ("log.txt");
        auto arguments = job;
        arguments.add (output.getFullPathName());
        Background tool (arguments, log, name);
        ASSERT_TRUE (tool.isRunning());

        // Once its hidden file is there the tool has set up its handling; it is held still while
        // the signal arrives, so that the signal lands within the render however fast that runs.
        for (int i = 0; i < 400 && outputs.getNumberOfChildFiles (juce::File::findFiles) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        ASSERT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 1) << "the render has started";
        ASSERT_TRUE (tool.pause()) << "still rendering when the signal comes";
        tool.signal (number);
        tool.signal (SIGCONT);

        EXPECT_EQ (tool.wait(), 0) << log.loadFileAsString();
        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 1) << "the output alone";
        EXPECT_TRUE (output.hasIdenticalContentTo (undisturbed)) << "the whole render, as without the signal";
        output.deleteFile();
    }
}

TEST_F (RenderTool, RunningOutOfDiskOrMemoryIsOneLineAndLeavesNoFile)
{
    const auto outputs = file ("out");
    ASSERT_TRUE (outputs.createDirectory());
    const auto output = outputs.getChildFile ("out.wav");

    struct Case
    {
        const char* limit;
        const char* bits;
        juce::String message;
    };

    // A limit of 100 kB on file sizes stands in for a full disk: writes beyond it fail, and the
    // message gives the system's reason. 30 MB of address space is less than the tool needs to
    // start (about 50 MB).
    const Case cases[] {
        { "-f 200", "32f", "cannot write " + output.getFullPathName() + ": File too large" },
        { "-f 200", "16", "cannot write " + output.getFullPathName() + ": File too large" },
        { "-v 30000", "32f", "out of memory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.limit) + " " + c.bits);

        // qemu's own code cache alone is 128 MB of address space: the limit stops the emulator
        // before the tool starts.
        if (juce::String (c.limit).startsWith ("-v") && render_tool::underEmulator())
        {
            std::cout << "skipped under the emulator: " << c.limit << " (qemu needs more address space itself)\n";
            continue;
        }

        const auto result =
            runUnderLimit (c.limit, { "--demo", "--output", output.getFullPathName(), "--bits", c.bits });

        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_EQ (result.output, "kelmsfold-render: error: " + c.message + "\n");
        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 0) << "neither the file nor a hidden one";
    }
}

// Without --plugin: the bundle beside the tool, in ../lib/vst3 from it, then in the system's VST3
// folders, each system in its own order. Everything lives in a temporary root, the variables
// pointing there; each layout holds copies in its place and in every later one.
TEST (RenderToolParts, WithoutPluginTheToolSearchesItsFolderThenTheSystemsVst3Folders)
{
    using kelmsfold::render::BundleSystem;
    const auto root = juce::File::createTempFile ("bundle-search");
    const auto tool = root.getChildFile ("prefix/bin/kelmsfold-render");
    const std::map<juce::String, juce::String> variables {
        { "HOME", root.getChildFile ("home").getFullPathName() },
        { "CommonProgramFiles", root.getChildFile ("common").getFullPathName() },
        { "LOCALAPPDATA", root.getChildFile ("local").getFullPathName() },
    };
    // CLAP_PATH as each system's PATH is written; a relative folder names no place.
    const auto clapPath = [&root] (const char* separator)
    {
        return root.getChildFile ("clap-a").getFullPathName() + separator + "relative" + separator + separator
            + root.getChildFile ("clap-b").getFullPathName();
    };

    using kelmsfold::render::PluginForm;

    struct Order
    {
        const char* name;
        BundleSystem system;
        PluginForm form;
        std::vector<juce::File> places;
        juce::String clapPath = {};
    };

    const auto in = [&root] (const char* folder)
    { return root.getChildFile (folder).getChildFile ("KelmsfoldDelays.vst3"); };
    const auto system = [] (const char* folder) { return juce::File (folder).getChildFile ("KelmsfoldDelays.vst3"); };
    const auto clapIn = [&root] (const char* folder)
    { return root.getChildFile (folder).getChildFile ("KelmsfoldDelays.clap"); };
    const Order orders[] {
        { "Linux",
          BundleSystem::linuxFolders,
          PluginForm::vst3,
          { in ("prefix/bin"), in ("prefix/lib/vst3"), in ("home/.vst3"), system ("/usr/lib/vst3"),
            system ("/usr/local/lib/vst3") } },
        { "Windows",
          BundleSystem::windowsFolders,
          PluginForm::vst3,
          { in ("prefix/bin"), in ("prefix/lib/vst3"), in ("common/VST3"), in ("local/Programs/Common/VST3") } },
        { "Linux, CLAP",
          BundleSystem::linuxFolders,
          PluginForm::clap,
          { clapIn ("prefix/bin"), clapIn ("prefix/lib/clap"), clapIn ("clap-a"), clapIn ("clap-b"),
            clapIn ("home/.clap"), juce::File ("/usr/lib/clap/KelmsfoldDelays.clap"),
            juce::File ("/usr/local/lib/clap/KelmsfoldDelays.clap") },
          clapPath (":") },
        { "Windows, CLAP",
          BundleSystem::windowsFolders,
          PluginForm::clap,
          { clapIn ("prefix/bin"), clapIn ("prefix/lib/clap"), clapIn ("clap-a"), clapIn ("clap-b"),
            clapIn ("common/CLAP"), clapIn ("local/Programs/Common/CLAP") },
          clapPath (";") },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        const auto environment = [&variables, &order] (const juce::String& name)
        {
            if (name == "CLAP_PATH")
                return order.clapPath;

            const auto found = variables.find (name);
            return found != variables.end() ? found->second : juce::String();
        };
        const auto places = kelmsfold::render::defaultBundlePlaces (tool, order.system, environment, order.form);
        ASSERT_EQ (std::vector<juce::File> (places.begin(), places.end()), order.places);

        // Copies from each place on (those the test may write: not the system's own folders).
        for (size_t first = 0; first < order.places.size(); ++first)
        {
            if (! order.places[first].isAChildOf (root))
                continue;

            SCOPED_TRACE (order.places[first].getFullPathName());
            ASSERT_TRUE (root.createDirectory());

            for (auto copy = first; copy < order.places.size(); ++copy)
            {
                // A VST3 bundle is a folder, a CLAP module a file.
                if (order.places[copy].isAChildOf (root) && order.form == PluginForm::vst3)
                {
                    ASSERT_TRUE (order.places[copy].getChildFile ("Contents").createDirectory());
                }
                else if (order.places[copy].isAChildOf (root))
                {
                    ASSERT_TRUE (order.places[copy].create());
                }
            }

            const auto found = kelmsfold::render::findDefaultBundle (places);
            ASSERT_TRUE (found.ok()) << found.problem().message;
            EXPECT_EQ (found.value(), order.places[first]);
            ASSERT_TRUE (root.deleteRecursively());
        }
    }

    // A variable that is unset or relative names no place; with no copy anywhere the message says
    // where the tool looked.
    const auto unset = kelmsfold::render::defaultBundlePlaces (
        tool, BundleSystem::windowsFolders,
        [] (const juce::String& name) { return name == "LOCALAPPDATA" ? juce::String ("relative") : juce::String(); });
    EXPECT_EQ (unset.size(), 2);

    const auto nowhere = kelmsfold::render::findDefaultBundle (
        { tool.getSiblingFile ("KelmsfoldDelays.vst3"), juce::File ("/nonexistent/vst3/KelmsfoldDelays.vst3") });
    ASSERT_FALSE (nowhere.ok());
    EXPECT_EQ (nowhere.problem().message,
               "no KelmsfoldDelays.vst3 found (looked in " + tool.getParentDirectory().getFullPathName()
                   + ", /nonexistent/vst3); name a bundle with --plugin");
}

// A --plugin NAME.clap is looked for in the CLAP folders only when it names no folder: on Windows a
// path written with '\' or a drive is a path too, and a missing module there is an error of its own.
TEST (RenderToolParts, OnlyAClapNameWithNoFolderIsLookedForInTheClapFolders)
{
    using kelmsfold::render::BundleSystem;

    struct Name
    {
        const char* name;
        bool bareOnLinux;
        bool bareOnWindows;
    };

    const Name names[] {
        { "Other.clap", true, true },           { "plugins/Other.clap", false, false },
        { "plugins\\Other.clap", true, false }, { "Z:\\plugins\\Other.clap", true, false },
        { "C:Other.clap", true, false },
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.name);
        EXPECT_EQ (kelmsfold::render::isBareFileName (name.name, BundleSystem::linuxFolders), name.bareOnLinux);
        EXPECT_EQ (kelmsfold::render::isBareFileName (name.name, BundleSystem::windowsFolders), name.bareOnWindows);
    }
}

// Nothing of the build is in the tool: moved away from the build's link, it finds no bundle and
// names the places it searched, none of them the build's.
TEST_F (RenderTool, AToolAwayFromItsBuildFindsNoBuiltBundle)
{
    for (const auto* installed : { "/usr/lib/vst3/KelmsfoldDelays.vst3", "/usr/local/lib/vst3/KelmsfoldDelays.vst3" })
        if (juce::File (installed).isDirectory())
            GTEST_SKIP() << "KelmsfoldDelays is installed for every user of this machine: " << installed;

    const auto moved = file ("bin/kelmsfold-render");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (renderTool.copyFileTo (moved));
    ASSERT_TRUE (moved.setExecutePermission (true));
    const auto home = file ("home");
    ASSERT_TRUE (home.createDirectory());

    const auto result = render_tool::runCommand (render_tool::joined (
        { "/usr/bin/env", "HOME=" + home.getFullPathName() }, render_tool::programWith (moved, { "--version" })));
    const auto expected = "kelmsfold-render: error: no KelmsfoldDelays.vst3 found (looked in "
        + moved.getParentDirectory().getFullPathName() + ", " + file ("lib/vst3").getFullPathName() + ", "
        + home.getChildFile (".vst3").getFullPathName()
        + ", /usr/lib/vst3, /usr/local/lib/vst3); name a bundle with --plugin\n";

    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.endsWith (expected)) << result.output;
}

// The files a render writes (the WAV, the plot, the preset) replace what is there only together
// and only when all are finished: a render refused, failing or interrupted leaves every
// destination with the bytes it had, and no hidden file.
TEST_F (RenderTool, DestinationsKeepTheirBytesUnlessTheWholeRenderSucceeds)
{
    const auto outputs = file ("out");
    ASSERT_TRUE (outputs.createDirectory());
    const auto wav = outputs.getChildFile ("out.wav");
    const auto plot = outputs.getChildFile ("plot.png");
    const auto preset = outputs.getChildFile ("keep.vstpreset");
    const std::vector<std::pair<juce::File, juce::String>> before { { wav, "the user's old recording" },
                                                                    { plot, "the user's old picture" },
                                                                    { preset, "the user's old preset" } };

    // A tenth of a second of mono noise at 8 kHz: its WAV fits in 20 kB, its plot (some 50 kB) does not.
    juce::AudioBuffer<float> noise (1, 800);
    juce::Random random (7);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);

    const auto tiny = writeInput ("tiny.wav", noise, 8000.0);
    const juce::StringArray allThree { "--output",      wav.getFullPathName(),   "--plot", plot.getFullPathName(),
                                       "--save-preset", preset.getFullPathName() };

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* limit; // a ulimit for the run, or none
        int exitCode;
    };

    const auto with = [&allThree] (juce::StringArray arguments)
    {
        arguments.addArray (allThree);
        return arguments;
    };

    const Case cases[] {
        { "an --at naming no parameter", with ({ "--demo", "--at", "1:nosuch=1" }), nullptr, 2 },
        { "an --at value out of range", with ({ "--demo", "--at", "1:time=5" }), nullptr, 2 },
        { "the plot's folder missing",
          { "--demo", "--output", wav.getFullPathName(), "--plot", file ("missing/plot.png").getFullPathName(),
            "--save-preset", preset.getFullPathName() },
          nullptr,
          1 },
        { "the preset's folder missing",
          { "--demo", "--output", wav.getFullPathName(), "--save-preset",
            file ("missing/p.vstpreset").getFullPathName() },
          nullptr,
          1 },
        { "the disk full for the WAV", with ({ "--demo" }), "-f 200", 1 },
        { "the disk full for the plot only", with ({ "--input", tiny.getFullPathName(), "--tail", "0" }), "-f 40", 1 },
    };

    const auto writeBefore = [&before]
    {
        for (const auto& [destination, bytes] : before)
            ASSERT_TRUE (destination.replaceWithText (bytes));
    };

    const auto expectBefore = [&before, &outputs]
    {
        for (const auto& [destination, bytes] : before)
            EXPECT_EQ (destination.loadFileAsString(), bytes) << destination.getFileName();

        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 3) << "no new or hidden file";
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeBefore();
        const auto result = c.limit != nullptr ? runUnderLimit (c.limit, c.arguments) : run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        expectBefore();
    }

    // Interrupted, by each of the signals the tool catches, while the plug-in renders.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        writeBefore();
        Background tool (with ({ "--demo", "--tail", "3600" }), file ("log.txt"));
        ASSERT_TRUE (tool.isRunning());

        // The preset is written before the render starts; the WAV's hidden file then appears.
        for (int i = 0; i < 400 && outputs.getNumberOfChildFiles (juce::File::findFiles) < 5; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));

        ASSERT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 5) << "the render has started";
        tool.signal (signalNumber);
        EXPECT_EQ (tool.wait(), 130) << file ("log.txt").loadFileAsString();
        expectBefore();
    }

    // A render that succeeds replaces all three.
    writeBefore();
    const auto result = run (with ({ "--demo", "--tail", "1" }));
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const auto& [destination, bytes] : before)
        EXPECT_NE (destination.loadFileAsString(), bytes) << destination.getFileName();

    EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 3);
}

// The pairs of signals that end the tool at once: a second one of any kind the tool catches.
const std::pair<int, int> secondSignals[] { { SIGINT, SIGINT }, { SIGINT, SIGTERM }, { SIGTERM, SIGHUP } };

TEST_F (RenderTool, ASecondSignalEndsAStuckRenderAtOnce)
{
    // The first signal asks the tool to stop at its next block; one that is stuck (a plug-in that
    // never returns, here an input that never arrives: a named pipe nobody writes) never gets
    // there, and a second signal must end it as the signal's default action does.
    const auto pipe = file ("never.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& [first, second] : secondSignals)
    {
        SCOPED_TRACE (juce::String (first) + " then " + juce::String (second));
        Background tool ({ "--input", pipe.getFullPathName(), "--output", file ("x.wav").getFullPathName() },
                         file ("log.txt"));
        ASSERT_TRUE (tool.isRunning());
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        tool.signal (first);
        ASSERT_FALSE (tool.endsWithin (std::chrono::milliseconds (500))) << "still stuck after the first";

        tool.signal (second);
        ASSERT_TRUE (tool.endsWithin (std::chrono::milliseconds (5000))) << "ended by the second";
        EXPECT_EQ (tool.wait(), -1) << "by the signal, not by an exit";
        EXPECT_EQ (file ("x.wav").exists(), false);
    }
}

// Two signals back to back while the render writes its files (the preset's and the WAV's hidden
// files): the second ends the tool at once, and the unfinished files go with it. The tool is held
// still between the two, with the first signal taken (a pending signal is taken before a stop), so
// that the second always comes before the render gets to act on the first.
TEST_F (RenderTool, ASecondSignalStillRemovesTheUnfinishedFiles)
{
    const auto outputs = file ("out");
    ASSERT_TRUE (outputs.createDirectory());

    for (const auto& [first, second] : secondSignals)
    {
        SCOPED_TRACE (juce::String (first) + " then " + juce::String (second));
        const auto log = file ("log.txt");
        Background tool ({ "--demo", "--tail", "3600", "--output", outputs.getChildFile ("long.wav").getFullPathName(),
                           "--save-preset", outputs.getChildFile ("p.vstpreset").getFullPathName() },
                         log);
        ASSERT_TRUE (tool.isRunning());

        for (int i = 0; i < 400 && outputs.getNumberOfChildFiles (juce::File::findFiles) < 2; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));

        ASSERT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 2) << "the render has started";
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        tool.signal (first);
        ASSERT_TRUE (tool.pause()) << log.loadFileAsString();
        tool.signal (second);
        tool.signal (SIGCONT);

        ASSERT_TRUE (tool.endsWithin (std::chrono::milliseconds (5000))) << "ended by the second";
        EXPECT_EQ (tool.wait(), -1) << "by the signal, not by an exit: " << log.loadFileAsString();
        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 0) << "neither the files nor hidden ones";
        outputs.deleteRecursively();
        ASSERT_TRUE (outputs.createDirectory());
    }
}

// Any name the system takes can be written: the hidden files beside it (the WAV's, the plot's, the
// automatic tail's held frames) add 26 characters to it, so they show less of the name when it is
// long, each still a new name of its own.
TEST_F (RenderTool, WritesEveryNameTheSystemTakes)
{
    const juce::String accented (juce::CharPointer_UTF8 ("\xc3\xa9"));

    struct Case
    {
        const char* what;
        juce::String stem; // of the WAV and the plot, ".wav" and ".png" after it
    };

    const Case cases[] {
        { "250 characters", juce::String::repeatedString ("a", 246) },
        { "255, the longest", juce::String::repeatedString ("b", 251) },
        { "255 bytes in 130 characters", juce::String::repeatedString (accented, 125) + "c" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outputs = file ("out");
        ASSERT_TRUE (outputs.createDirectory());
        const auto wav = outputs.getChildFile (c.stem + ".wav");
        const auto plot = outputs.getChildFile (c.stem + ".png");
        const auto result = run ({ "--demo", "--output", wav.getFullPathName(), "--plot", plot.getFullPathName() });

        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_GT (read (wav).getNumSamples(), 48000);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (plot).isValid());
        EXPECT_EQ (outputs.getNumberOfChildFiles (juce::File::findFiles), 2) << "no hidden file left";
        ASSERT_TRUE (outputs.deleteRecursively());
    }
}

TEST (RenderToolParts, OnlyKelmsfoldDelaysTakesUnitsFromItsParameterTable)
{
    // Another plug-in whose parameter is called "time" too, in its own unit.
    class OtherPlugin final : public juce::AudioProcessor
    {
    public:
        OtherPlugin()
        {
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "time", 1 }, "Time",
                                                         juce::NormalisableRange<float> (0.0f, 10.0f), 1.0f,
                                                         juce::AudioParameterFloatAttributes().withLabel ("furlongs")));
        }

        const juce::String getName() const override { return "Other"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using juce::AudioProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    OtherPlugin other;
    auto& otherTime = *kelmsfold::render::findParameter (other, "time");
    EXPECT_FALSE (kelmsfold::render::isKelmsfoldDelays (other));
    EXPECT_EQ (kelmsfold::render::unitOf (other, otherTime), "furlongs");
    const auto otherValue = kelmsfold::render::normalisedValue (other, otherTime, "5furlongs");
    ASSERT_TRUE (otherValue.ok()) << otherValue.problem().message;
    EXPECT_NEAR (otherValue.value(), 0.5f, 1e-6f);
    EXPECT_FALSE (kelmsfold::render::normalisedValue (other, otherTime, "0.5s").ok()) << "no milliseconds here";

    // KelmsfoldDelays itself, loaded as a host loads it.
    auto loaded = kelmsfold::host::loadVst3 (juce::File (KELMSFOLD_TEST_BUNDLE), 48000.0, 512);
    ASSERT_TRUE (loaded.ok()) << loaded.error;
    auto& plugin = loaded.instance;
    auto& time = *kelmsfold::render::findParameter (*plugin, "time");
    EXPECT_TRUE (kelmsfold::render::isKelmsfoldDelays (*plugin));
    EXPECT_EQ (kelmsfold::render::unitOf (*plugin, time), "ms");
    EXPECT_TRUE (kelmsfold::render::normalisedValue (*plugin, time, "0.5s").ok());
}
