// The command-line host as a user runs it: a separate process, its exit code, its messages and
// the files it leaves.

#include "common/JuceCompat.h"
#include "tools/render/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
// Runs the command-line renderer as a child process and judges it from outside. A test puts its
// inputs into a temporary folder of its own, hands an argument list to the launcher, and compares
// the exit code and merged text that come back. Rendered audio and presets are then loaded from
// that folder and checked by sample, by length or byte for byte. The runs share nothing but the
// files in that folder, so a setting reaches a later run only through a preset or a repeated
// argument.
const juce::File renderTool { KELMSFOLD_RENDER_TOOL };

struct RunResult
{
    // Stays at -1 when the process cannot be started. The tests expect 0, 1 or 2, so a failed
    // launch cannot pass as a result.
    int exitCode = -1;
    juce::String output;
};

// Each argument is its own array element, so one with a space in it, such as "division=1/8 D",
// reaches the tool whole without any quoting here.
RunResult run (const juce::StringArray& arguments)
{
    juce::StringArray command { renderTool.getFullPathName() };
    command.addArray (arguments);

    juce::ChildProcess process;
    RunResult result;

    // Both streams land in one string, so a test can match a message without knowing which stream
    // it was written to.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Reading comes before waiting: it drains the pipe until the child closes it. A child with
    // more to say than the pipe holds would otherwise block on its write while this side waited
    // for it to end.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

class RenderTool : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the tool
    // or its folder.
    void SetUp() override
    {
        ASSERT_TRUE (renderTool.existsAsFile()) << renderTool.getFullPathName();
        // This only picks an unused name in the system's temporary directory. The folder itself
        // comes from createDirectory below.
        folder = juce::File::createTempFile ("kelmsfold-render");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // The check is an EXPECT because the fatal ASSERT macros return without a value and so do not
    // compile in a function that returns one. A failed write is recorded and the test goes on.
    juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate = 48000.0)
    {
        juce::String error;
        const auto destination = file (name);
        EXPECT_TRUE (kelmsfold::render::writeFloatWav (destination, samples, rate, error)) << error;
        return destination;
    }

    // An unreadable file records a failure and gives a buffer of no channels and no samples, so a
    // size assertion after the call stops a test before it indexes into nothing.
    static juce::AudioBuffer<float> read (const juce::File& wav)
    {
        juce::String error;
        auto audio = kelmsfold::render::readWav (wav, error);
        EXPECT_TRUE (audio.has_value()) << error;
        return audio.has_value() ? audio->samples : juce::AudioBuffer<float>();
    }

    // A new AudioBuffer has undefined contents, so the fill has to cover every channel over its
    // full length.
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

// Exit code 2 stands for a command line that is wrong in itself, such as an unknown option or a
// value out of range. Exit code 1 stands for a well-formed one whose file or plug-in fails. A new
// case has to pick its code by that split.
TEST_F (RenderTool, BadInputIsRefusedWithOneLineAndNoOutputFile)
{
    const auto notWav = file ("notes.wav");
    ASSERT_TRUE (notWav.replaceWithText ("this is not audio"));
    const auto good = writeInput ("in.wav", constant (2, 4800, 0.1f)).getFullPathName();
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (juce::File (good).loadFileAsData (goodBytes));
    const auto cut = file ("cut.wav");
    // A stereo float frame takes 8 bytes, so 1000 bytes could hold 125 frames at most, and fewer
    // once the header is taken off. The case below expects the tool to work that out and report
    // 119 against the 4800 promised.
    ASSERT_TRUE (cut.replaceWithData (goodBytes.getData(), 1000)); // its first 1000 bytes only
    // This has the folder layout of a bundle but a text file in place of the library, so the path
    // exists and only loading it can fail. The missing bundle has a case and a message of its own.
    const auto fakeBundle = file ("Fake.vst3");
    ASSERT_TRUE (fakeBundle.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fakeBundle.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a library"));

    struct BadCase
    {
        const char* name;
        juce::StringArray arguments; // the output option is added by the test
        int exitCode;
        // Matched as a part of the output, so it needs only the words that tell this error from
        // the others.
        const char* message;
    };

    // Where a range is printed, the case lies outside it: division takes 0 to 11, so 12 is the
    // first index past the end. The messages quote the limits, so a change of a parameter's range
    // or choices has to be made here too.
    const std::vector<BadCase> cases {
        { "neither input nor demo", {}, 2, "give either --input IN.wav or --demo" },
        { "both input and demo", { "--demo", "--input", good }, 2, "give either --input IN.wav or --demo" },
        { "unknown option", { "--demo", "--loud" }, 2, "unknown option '--loud'" },
        { "option without value", { "--demo", "--tail" }, 2, "--tail needs a value" },
        { "missing input", { "--input", file ("absent.wav").getFullPathName() }, 1, "input file not found" },
        { "not a wav file", { "--input", notWav.getFullPathName() }, 1, "not a WAV file" },
        { "wav file cut short",
          { "--input", cut.getFullPathName() },
          1,
          "the WAV file is cut short: its header promises 4800 frames, the file holds at most 119" },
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
        { "bundle missing", { "--demo", "--plugin", file ("None.vst3").getFullPathName() }, 1, "no plug-in at" },
        { "bundle not loadable",
          { "--demo", "--plugin", fakeBundle.getFullPathName() },
          1,
          "not a loadable VST3 bundle" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has its own output name, so the check that no file exists speaks for that case
        // alone.
        const auto output = file (juce::String ("out-") + c.name + ".wav");
        juce::StringArray arguments { "--output", output.getFullPathName() };
        arguments.addArray (c.arguments);

        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.startsWith ("kelmsfold-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Compares the length of the first line with that of everything before the usage text, or
        // before the end if there is none. They agree only if the error is a single line: "error:
        // x", "more", "usage" on three lines would give 8 against 13.
        EXPECT_EQ (result.output.upToFirstOccurrenceOf ("\n", false, false).length(),
                   result.output.trimEnd().upToFirstOccurrenceOf ("\nusage", false, false).length())
            << "one line of error";
        EXPECT_FALSE (output.exists());
    }

    // Nothing half-written is left behind either.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*partial*").size(), 0);
    // The command line is well formed and only the folder is missing, hence 1 and not 2.
    EXPECT_EQ (run ({ "--demo", "--output", file ("nowhere/out.wav").getFullPathName() }).exitCode, 1);
}

TEST_F (RenderTool, ReadsPcmAndFloatInputs)
{
    for (const int bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        const auto input = file ("in-" + juce::String (bits) + ".wav");

        {
            // The writer has a scope of its own because its destruction completes the header and
            // closes the file. The tool must not open the input before that.
            auto writer =
                JuceCompat::createWavWriter (std::make_unique<juce::FileOutputStream> (input), 44100.0, 1, bits);
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (constant (1, 4410, 0.25f), 0, 4410));
        }

        const auto output = file ("out-" + juce::String (bits) + ".wav");
        // With mix=0 the output is the dry input alone, so the samples show how the file was read
        // and not what the delay did.
        const auto result = run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set",
                                   "mix=0", "--tail", "0.1" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = read (output);
        EXPECT_EQ (rendered.getNumChannels(), 1);
        // The tail is counted at the input's own rate: 0.1 s at 44100 Hz is 4410 frames, where
        // 48000 Hz would give 4800.
        EXPECT_EQ (rendered.getNumSamples(), 4410 + 4410);
        // One step of a 16-bit sample is about 0.00003, so the tolerance covers the rounding of
        // the coarsest format in the loop.
        EXPECT_NEAR (rendered.getSample (0, 100), 0.25f, 1e-4f);
        // Frame 8000 lies in the tail, past the 4410 input frames, and with no wet signal it has
        // to be exactly zero.
        EXPECT_EQ (rendered.getSample (0, 8000), 0.0f);
    }
}

TEST_F (RenderTool, RendersAreDeterministic)
{
    // The settings include a change of mode at 1.5 s, given by index and not by name, so the
    // comparison also covers a switch in the middle of a render.
    const juce::StringArray settings { "--demo",     "--set",  "mode=Glimmet", "--set",     "direction=Alternating",
                                       "--set",      "age=on", "--set",        "drift=0.6", "--at",
                                       "1.5:mode=1", "--tail", "0.5" };
    auto first = settings;
    first.addArray ({ "--output", file ("a.wav").getFullPathName() });
    auto second = settings;
    // Only the second run draws a plot, so equal files also show that plotting leaves the audio
    // alone.
    second.addArray ({ "--output", file ("b.wav").getFullPathName(), "--plot", file ("b.png").getFullPathName() });

    ASSERT_EQ (run (first).exitCode, 0);
    ASSERT_EQ (run (second).exitCode, 0);

    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("b.wav").loadFileAsData (b));
    // Two empty files would be equal too. The bound is six seconds of stereo 32-bit audio at 48
    // kHz, 2304000 bytes.
    EXPECT_GT (a.getSize(), 48000u * 6u * 2u * 4u);
    EXPECT_TRUE (a == b);

    const auto picture = juce::ImageFileFormat::loadFrom (file ("b.png"));
    EXPECT_TRUE (picture.isValid());
}

TEST_F (RenderTool, SetIsInForceFromTheFirstSample)
{
    // The input is constant, so any change of level over time shows directly in the samples.
    const auto input = writeInput ("in.wav", constant (2, 2400, 0.5f));
    const auto output = file ("out.wav");
    ASSERT_EQ (run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0",
                      "--set", "output=-12", "--tail", "0" })
                   .exitCode,
               0);

    const auto rendered = read (output);
    ASSERT_EQ (rendered.getNumSamples(), 2400);
    // -12 dB is a factor of about 0.251, which takes 0.5 to about 0.126.
    const auto expected = 0.5f * std::pow (10.0f, -12.0f / 20.0f);

    // A glide from the default 0 dB would start near 0.5.
    EXPECT_NEAR (rendered.getSample (0, 0), expected, 1e-6f);
    // The last frame of the other channel shows that the level holds to the end and on both sides.
    EXPECT_NEAR (rendered.getSample (1, 2399), expected, 1e-6f);
}

TEST_F (RenderTool, AtLandsOnTheFirstBlockAtOrAfterItsTime)
{
    // 9600 frames are 0.2 s, which leaves 4480 frames after the change at 5120 for the level to
    // fall.
    const auto input = writeInput ("in.wav", constant (1, 9600, 0.5f));
    const auto output = file ("out.wav");
    // 0.1 s is frame 4800; with blocks of 512 the first block at or after it starts at 5120.
    ASSERT_EQ (run ({ "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0",
                      "--at", "0.1:output=-12", "--tail", "0", "--block-size", "512" })
                   .exitCode,
               0);

    const auto rendered = read (output);
    ASSERT_EQ (rendered.getNumChannels(), 1);

    // The comparison is exact: before the change, the defaults with mix=0 must pass the input
    // through bit for bit, and a glide starting even one frame early would fail.
    for (int i = 0; i < 5120; ++i)
        ASSERT_EQ (rendered.getSample (0, i), 0.5f) << i;

    // The first frame of the block is already lower, so the change starts with the block and not
    // after it.
    EXPECT_LT (rendered.getSample (0, 5120), 0.5f);
    // The level glides to its target near 0.126, so the test asks only that it be below 0.3 by the
    // last frame, about 93 ms after the change.
    EXPECT_LT (rendered.getSample (0, 9599), 0.5f * 0.6f);
}

TEST_F (RenderTool, HostTempoDrivesTheSyncedDelay)
{
    // One second of input has to contain the latest echo expected, at frame 21600, because the
    // renders below add no tail.
    juce::AudioBuffer<float> impulse (2, 48000);
    impulse.clear();
    impulse.setSample (0, 0, 0.5f);
    impulse.setSample (1, 0, 0.5f);
    const auto input = writeInput ("impulse.wav", impulse);

    // Returns the frame of the loudest sample on the left channel. The search starts at 1 to leave
    // out the impulse's own frame, and the strict comparison keeps the earliest of equal peaks. A
    // silent render gives 1, which matches no expected value. Each call writes over the same
    // echo.wav.
    const auto echoFrame = [&] (const juce::StringArray& extra)
    {
        const auto output = file ("echo.wav");
        // mix=1 removes the dry impulse, while repeats=0 and drift=0 leave a single echo at a
        // steady place, so the loudest frame is the delay time.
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

    // A dotted eighth is three quarters of a beat. At 120 BPM a beat is 500 ms, so the echo comes
    // after 375 ms, or 18000 frames at 48 kHz.
    EXPECT_EQ (echoFrame ({ "--host-bpm", "120" }), 18000); // 375 ms
    // 375 ms is also the default of the time parameter, so this is the case that tells a synced
    // delay from a free one: three quarters of a 600 ms beat is 21600 frames.
    EXPECT_EQ (echoFrame ({}), 21600); // 450 ms from the manual 100 BPM
    // A host tempo of zero counts as none, and the manual tempo takes over again.
    EXPECT_EQ (echoFrame ({ "--host-bpm", "0" }), 21600);
}

TEST_F (RenderTool, ListsParametersTellsVersionsAndBenchmarks)
{
    const auto listing = run ({ "--list-parameters" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    // Trimming drops the final newline, which would otherwise count as an empty line of its own.
    const auto lines = juce::StringArray::fromLines (listing.output.trim());
    // One line per parameter, in index order, with tabs between index, ID, shown value, normalised
    // value and number of choices, or "continuous" where there are none.
    ASSERT_EQ (lines.size(), 16);
    EXPECT_EQ (lines[0], "0\tmode\tWispmark\t0.000000\t3");
    // The normalised value is linear over 40 to 2000 ms: (375 - 40) / 1960 is about 0.170918.
    EXPECT_EQ (lines[1], "1\ttime\t375\t" + juce::String ((375.0f - 40.0f) / 1960.0f, 6) + "\tcontinuous");
    EXPECT_EQ (lines[15], "15\tbypass\tOff\t0.000000\t2");

    const auto version = run ({ "--version" });
    ASSERT_EQ (version.exitCode, 0) << version.output;
    EXPECT_TRUE (version.output.startsWith ("kelmsfold-render 0.1.3\n")) << version.output;
    EXPECT_TRUE (version.output.contains ("plug-in: KelmsfoldDelays 0.1.3 by Quillmere Audio")) << version.output;
    // --version does not combine with a render, and asking for both is an error of usage.
    EXPECT_EQ (run ({ "--version", "--demo" }).exitCode, 2);

    const auto bench = run ({ "--bench", "0.5", "--block-size", "256" });
    ASSERT_EQ (bench.exitCode, 0) << bench.output;
    EXPECT_TRUE (bench.output.contains ("real-time factor: "));
    EXPECT_TRUE (bench.output.contains ("ns per frame: "));
    // Text that is no number parses as 0, so this also checks that a figure follows the label.
    EXPECT_GT (bench.output.fromFirstOccurrenceOf ("ns per frame: ", false, false).getDoubleValue(), 0.0);
}

TEST_F (RenderTool, PresetsCarryTheStateThroughTheVst3Path)
{
    // Saved as a host's preset browser saves it, restored into a new instance: the same values,
    // the same sound as the settings themselves, and the same preset saved again.
    const auto preset = file ("glimmet.vstpreset");
    // The mode and the time differ from their defaults, Wispmark and 375, so a preset that was
    // saved or loaded without effect shows in the listing.
    const juce::StringArray settings { "--set", "mode=Glimmet", "--set", "time=800", "--set", "repeats=0.7" };

    auto saveArguments = settings;
    saveArguments.addArray ({ "--save-preset", preset.getFullPathName() });
    const auto saved = run (saveArguments);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.loadFileAsData (bytes));
    // The next line reads the first four bytes, so the size has to be settled before it.
    ASSERT_GT (bytes.getSize(), 48u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "VST3");

    // A new process lists the values, so they can have come only from the preset file.
    const auto listing = run ({ "--preset", preset.getFullPathName(), "--list-parameters" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    const auto lines = juce::StringArray::fromLines (listing.output.trim());
    ASSERT_EQ (lines.size(), 16);
    EXPECT_TRUE (lines[0].startsWith ("0\tmode\tGlimmet\t")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("1\ttime\t800\t")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("2\trepeats\t0.700\t")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("3\tcharacter\t0.550\t")) << "the others at their defaults: " << lines[3];

    const auto fromPreset = file ("from-preset.wav");
    const auto again = file ("again.vstpreset");
    // One run both renders from the restored state and saves that state again, for the two
    // comparisons at the end.
    ASSERT_EQ (run ({ "--demo", "--preset", preset.getFullPathName(), "--output", fromPreset.getFullPathName(),
                      "--save-preset", again.getFullPathName() })
                   .exitCode,
               0);
    const auto fromSettings = file ("from-settings.wav");
    // The reference render is given the settings directly and never touches a preset.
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
    // The cases share this one name, and the loop checks after each that nothing was written
    // there.
    const auto output = file ("out.wav");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    // The first two fail on the file and give 1. The last gives 2 because --tail belongs to a
    // render and none was asked for.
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
    // The folder must exist for the path sub/../in.wav to resolve on the file system.
    ASSERT_TRUE (file ("sub").createDirectory());
    const auto link = file ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto in = input.getFullPathName();
    // The paths with ./ and .. are joined as plain text, because juce::File's getChildFile would
    // resolve them before the tool saw them.
    const auto folderPath = folder.getFullPathName();

    // There is no exit code here because the loop expects 2 of every case.
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };

    // Two cases break two rules at once: a plot named as the output also lacks .png, and a preset
    // over the input also lacks .vstpreset. The message expected is the one about the same file,
    // so that check has to be reported before the one on names.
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
        // Stricter than the test of bad input, which lets usage text follow: here nothing may come
        // after the error line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "one line";

        juce::MemoryBlock bytesNow;
        ASSERT_TRUE (input.loadFileAsData (bytesNow));
        EXPECT_TRUE (bytesNow == inputBytes) << "the input is untouched";
        // The two are in.wav and link.wav. The search takes files only, so the folder sub does not
        // count.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2) << "no file written";
    }
}

TEST_F (RenderTool, ValuesMayCarryTheirUnitsAsPeopleTypeThem)
{
    struct Case
    {
        const char* set;
        // It is also the parameter's index, since the listing runs in index order from 0.
        int line; // of the listing
        const char* shown;
    };

    // The shown value is in the parameter's own unit, whatever was typed: 0.5s becomes 500 ms and
    // 70% becomes 0.700. Letter case and a space before the unit make no difference, so "-6 db"
    // reads as -6.0.
    const Case cases[] {
        { "time=500ms", 1, "500" },         { "time=0.5s", 1, "500" },        { "time=1.25 s", 1, "1250" },
        { "output=-6dB", 13, "-6.0" },      { "output=-6 db", 13, "-6.0" },   { "repeats=70%", 2, "0.700" },
        { "mix=12.5%", 6, "0.125" },        { "tempo=98bpm", 14, "98.0" },    { "division=1/8D", 8, "1/8 D" },
        { "division=1/16 t", 8, "1/16 T" }, { "mode=glimmet", 0, "Glimmet" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        const auto preset = file ("p.vstpreset");
        // The value is saved by one process and listed by another, so what is compared is the
        // value the plug-in kept and not the text that was typed.
        const auto saved = run ({ "--set", c.set, "--save-preset", preset.getFullPathName() });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;

        const auto listing = run ({ "--preset", preset.getFullPathName(), "--list-parameters" });
        // Splitting at tabs alone keeps a value such as "1/8 D" in one piece. If the listing is
        // too short, the index gives an empty string and no fields, and the size check below stops
        // the test.
        const auto fields =
            juce::StringArray::fromTokens (juce::StringArray::fromLines (listing.output)[c.line], "\t", "");
        ASSERT_GE (fields.size(), 3);
        EXPECT_EQ (fields[2], c.shown);
    }
}
