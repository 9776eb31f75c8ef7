// The command-line host drives the built VST3 module; the same settings and blocks through the
// processor in this process must give the same samples, bit for bit.

#include "common/FixedTempoPlayHead.h"
#include "common/FloatBits.h"
#include "processor/DelaySuiteProcessor.h"
#include "tests/support/FloatWav.h"
#include "tests/support/RenderToolRun.h"

#include <gtest/gtest.h>

namespace
{
// The path is fixed when the test is compiled, so the tool must be built and still lie there when
// the test runs.
const juce::File renderTool { KELMSFOLD_RENDER_TOOL };

struct Setting
{
    const char* id;
    float value; // in the parameter's own units (choices as indexes)
};

// A change made while audio runs. It takes effect at the start of a block, never inside one.
struct TimedSetting
{
    double seconds;
    Setting setting;
};

struct MatchCase
{
    const char* name;
    int numChannels;
    int blockSize;
    // 0 stands for a host that gives no tempo: the tool gets no --host-bpm and the play head here
    // holds no value.
    double hostBpm;
    std::vector<Setting> sets;
    // Must be in ascending order of time, because the block loop walks this list once and stops at
    // the first entry not yet due.
    std::vector<TimedSetting> timed;
};

// The seed depends only on the arguments, so each run gets the same samples. One generator serves
// the channels in turn, so they carry different noise. With 48000 frames the bursts start at 0,
// 18000 and 36000, each 6000 frames long, and the last 6000 frames are silent.
float_wav::Audio makeInput (int numChannels, int frames)
{
    float_wav::Audio audio;
    audio.numChannels = numChannels;
    audio.sampleRate = 48000.0;
    juce::Random random (numChannels * 1000 + frames);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        std::vector<float> samples (static_cast<size_t> (frames), 0.0f);

        // Bursts with silence between them, so repeats and tails are heard on their own.
        for (int i = 0; i < frames; ++i)
            if ((i / 6000) % 3 == 0)
                samples[static_cast<size_t> (i)] = (random.nextFloat() - 0.5f) * 0.8f;

        audio.channels.push_back (samples);
    }

    return audio;
}

// Writes choices and switches as whole numbers, the index form, and only float parameters with
// decimals. The parameter's own type decides, so the id must exist in the processor.
juce::String argumentValue (DelaySuiteProcessor& processor, const Setting& setting)
{
    auto* parameter = processor.parameterState.getParameter (setting.id);

    if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
        return juce::String (setting.value);

    return juce::String (static_cast<int> (setting.value));
}

// The host-side setter takes 0 to 1, so the value is converted first: "mode" 1 on its range of 0
// to 2 becomes 0.5.
void setInProcess (DelaySuiteProcessor& processor, const Setting& setting)
{
    auto* parameter = processor.parameterState.getParameter (setting.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}
} // namespace

TEST (RenderMatch, CommandLineHostMatchesTheProcessorInProcess)
{
    ASSERT_TRUE (renderTool.existsAsFile());

    // The block sizes differ on purpose of coverage: 100 divides the 72000 frames evenly, while
    // 512, 256 and 333 leave a shorter last block of 320, 64 and 72 frames.
    const std::vector<MatchCase> cases {
        { "defaults", 2, 512, 0.0, {}, {} },
        { "swellrow reverse, synced to the host",
          2,
          256,
          96.0,
          { { "mode", 1 }, { "direction", 1 }, { "sync", 1 }, { "division", 9 }, { "character", 0.8f }, { "rate", 0 } },
          { { 0.4, { "repeats", 0.85f } } } },
        { "glimmet alternating with age and a mode change",
          2,
          100,
          0.0,
          { { "mode", 2 }, { "direction", 2 }, { "age", 1 }, { "time", 123 }, { "pattern", 3 }, { "output", -4.5f } },
          { { 0.3, { "mode", 0 } }, { 0.5, { "time", 777 } }, { 0.7, { "bypass", 1 } } } },
        { "mono with drift and spread", 1, 333, 140.0, { { "drift", 1.0f }, { "spread", 1.0f }, { "mix", 0.9f } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = juce::File::createTempFile ("render-match");
        ASSERT_TRUE (folder.createDirectory());
        const auto inputFile = folder.getChildFile ("in.wav");
        const auto outputFile = folder.getChildFile ("out.wav");
        const auto input = makeInput (c.numChannels, 48000);
        ASSERT_TRUE (float_wav::write (inputFile.getFullPathName().toStdString(), input));

        // Needed this early because argumentValue looks up parameter types; its settings stay
        // untouched until the in-process run.
        DelaySuiteProcessor processor;
        auto command =
            render_tool::toolWith ({ "--input", inputFile.getFullPathName(), "--output", outputFile.getFullPathName(),
                                     "--block-size", juce::String (c.blockSize), "--tail", "0.5" });

        if (c.hostBpm > 0.0)
            command.addArray ({ "--host-bpm", juce::String (c.hostBpm) });

        for (const auto& set : c.sets)
            command.addArray ({ "--set", juce::String (set.id) + "=" + argumentValue (processor, set) });

        for (const auto& at : c.timed)
            command.addArray (
                { "--at",
                  juce::String (at.seconds) + ":" + at.setting.id + "=" + argumentValue (processor, at.setting) });

        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command));
        // Reads until the tool closes its output, and before the wait: a tool blocked on a full
        // pipe would otherwise never exit.
        const auto toolOutput = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (120000);
        ASSERT_EQ (tool.getExitCode(), 0u) << toolOutput;

        const auto rendered = float_wav::read (outputFile.getFullPathName().toStdString());
        ASSERT_TRUE (rendered.has_value());
        ASSERT_EQ (rendered->numChannels, c.numChannels);

        // The same work in this process.
        if (c.numChannels == 1)
            processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

        // Set before prepareToPlay, so the preparation already sees these values.
        for (const auto& set : c.sets)
            setInProcess (processor, set);

        kelmsfold::FixedTempoPlayHead playHead (c.hostBpm > 0.0 ? std::optional<double> (c.hostBpm) : std::nullopt);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, c.blockSize);

        // One second of input plus the 0.5 s given to the tool as --tail, both at 48 kHz. Changing
        // one means changing the other.
        const int total = 48000 + 24000;
        ASSERT_EQ (rendered->channels[0].size(), static_cast<size_t> (total));
        juce::AudioBuffer<float> block (c.numChannels, c.blockSize);
        juce::MidiBuffer midi;
        size_t nextTimed = 0;
        int mismatches = 0;

        for (int start = 0; start < total; start += c.blockSize)
        {
            // Applies each change due by this block's first frame. 0.4 s is frame 19200, which is
            // the start of block 75 at 256 frames; a time inside a block would wait for the next.
            // Rounding keeps a product just off a whole frame from moving the change by a block.
            for (; nextTimed < c.timed.size() && std::llround (c.timed[nextTimed].seconds * 48000.0) <= start;
                 ++nextTimed)
                setInProcess (processor, c.timed[nextTimed].setting);

            const auto count = std::min (c.blockSize, total - start);
            // Shrinks for a short last block and keeps the memory already allocated. The old
            // contents need not survive, since every sample is written below.
            block.setSize (c.numChannels, count, false, false, true);
            const auto frameAt = [start] (int i) { return static_cast<size_t> (start) + static_cast<size_t> (i); };

            // Past the input the block is filled with zeros explicitly, because processBlock left
            // its own output in this buffer.
            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < count; ++i)
                    block.setSample (channel, i,
                                     start + i < 48000 ? input.channels[static_cast<size_t> (channel)][frameAt (i)]
                                                       : 0.0f);

            processor.processBlock (block, midi);

            // Every differing sample is counted, but only the first five are reported, so a render
            // that is wrong throughout doesn't flood the log.
            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < count; ++i)
                    if (! sameBits (block.getSample (channel, i),
                                    rendered->channels[static_cast<size_t> (channel)][frameAt (i)])
                        && mismatches++ < 5)
                        ADD_FAILURE() << "channel " << channel << " frame " << start + i << ": in-process "
                                      << block.getSample (channel, i) << ", rendered "
                                      << rendered->channels[static_cast<size_t> (channel)][frameAt (i)];
        }

        EXPECT_EQ (mismatches, 0);
        folder.deleteRecursively();
    }
}
