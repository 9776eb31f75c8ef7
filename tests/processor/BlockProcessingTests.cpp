#include "common/FixedTempoPlayHead.h"
#include "processor/DelaySuiteProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A parameter set in its own units, as the host or the editor sets it.
void setOn (DelaySuiteProcessor& target, const char* id, float value)
{
    auto* parameter = target.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

class BlockProcessing : public testing::Test
{
protected:
    void set (const char* id, float value) { setOn (processor, id, value); }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void processSilence (int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        process (buffer);
    }

    // An engine driven directly with the processor's own settings, to compare against.
    DelayEngine referenceEngine (double hostBpm = 0.0)
    {
        DelayEngine reference;
        auto settings = processor.readSettings();
        reference.applySettings (settings, 0.0);
        reference.prepare (rate);
        settings = processor.readSettings();
        reference.applySettings (settings, hostBpm);
        return reference;
    }

    DelaySuiteProcessor processor;
};

juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 1.6f - 0.8f);

    return buffer;
}
} // namespace

TEST_F (BlockProcessing, PrepareSizesTheEngineAndEveryPrepareErasesEchoes)
{
    set ("mix", 1.0f);
    set ("repeats", 0.9f);
    processor.prepareToPlay (rate, 512);
    EXPECT_TRUE (processor.engine.state().prepared);
    EXPECT_EQ (processor.engine.state().delayBufferLeft.size(), 480008u);
    EXPECT_DOUBLE_EQ (processor.engine.state().delaySamples, 18000.0);

    // A manual tempo and a time other than the defaults, so that a reset would show.
    set ("tempo", 90.0f);
    set ("time", 700.0f);
    auto loud = noiseBuffer (2, 4096, 1);
    process (loud);
    EXPECT_FLOAT_EQ (processor.displayTempo.load(), 90.0f);
    EXPECT_FLOAT_EQ (processor.displayDelayMs.load(), 700.0f);
    processor.releaseResources();
    EXPECT_TRUE (processor.engine.state().prepared);

    set ("tempo", 140.0f);
    set ("time", 900.0f);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor.engine.state().delayBufferLeft.size(), 441008u);

    for (auto sample : processor.engine.state().delayBufferLeft)
        ASSERT_EQ (sample, 0.0f);

    // Preparation leaves the published values alone: they change with the next block.
    EXPECT_FLOAT_EQ (processor.displayTempo.load(), 90.0f);
    EXPECT_FLOAT_EQ (processor.displayDelayMs.load(), 700.0f);
}

TEST_F (BlockProcessing, StereoChannelsGetTheEngineOutputsInPlace)
{
    set ("spread", 0.3f);
    set ("drift", 0.5f);
    processor.prepareToPlay (rate, 512);
    auto reference = referenceEngine();

    auto buffer = noiseBuffer (2, 20000, 2);
    const auto input = buffer;
    process (buffer);

    std::array<float, 2> expected {};

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        reference.processSample (expected, input.getSample (0, i), input.getSample (1, i));
        ASSERT_EQ (buffer.getSample (0, i), expected[0]) << i;
        ASSERT_EQ (buffer.getSample (1, i), expected[1]) << i;
    }
}

TEST_F (BlockProcessing, MonoBufferFeedsBothInputsAndGetsTheMean)
{
    set ("spread", 0.2f);
    set ("mode", 2.0f);
    processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
    processor.prepareToPlay (rate, 512);
    auto reference = referenceEngine();

    auto buffer = noiseBuffer (1, 20000, 3);
    const auto input = buffer;
    process (buffer);

    std::array<float, 2> expected {};

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        reference.processSample (expected, input.getSample (0, i), input.getSample (0, i));
        ASSERT_EQ (buffer.getSample (0, i), (expected[0] + expected[1]) * 0.5f) << i;
    }
}

TEST_F (BlockProcessing, PlayHeadTempoDrivesSyncAndTheDisplay)
{
    struct TempoCase
    {
        const char* name;
        int playHead; // 0 none, 1 no position, 2 position
        std::optional<double> hostBpm;
        bool sync;
        float division;
        float time;
        float manualTempo;
        float shownTempo;
        float shownDelay;
        double tempoInUse;
    };

    const TempoCase cases[] {
        { "no play head", 0, {}, true, 8, 375, 120, 120, 500, 120 },
        { "no position", 1, {}, true, 8, 375, 100, 100, 600, 100 },
        { "position without tempo", 2, {}, true, 8, 375, 120, 120, 500, 120 },
        { "host at 90, 1/4", 2, 90.0, true, 8, 375, 120, 90, 666.6667f, 90 },
        { "host at 20 shown, manual drives", 2, 20.0, true, 8, 375, 120, 20, 500, 120 },
        { "host at 320 shown, manual drives", 2, 320.0, true, 8, 375, 100, 320, 600, 100 },
        { "sync off keeps the free time", 2, 90.0, false, 8, 500, 120, 90, 500, 90 },
        { "host at 120, 1/8 D", 2, 120.0, true, 6, 375, 60, 120, 375, 120 },
        { "host at 40, 1 bar clamps", 2, 40.0, true, 11, 375, 120, 40, 4000, 40 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelaySuiteProcessor fresh;
        setOn (fresh, "sync", c.sync ? 1.0f : 0.0f);
        setOn (fresh, "division", c.division);
        setOn (fresh, "time", c.time);
        setOn (fresh, "tempo", c.manualTempo);

        kelmsfold::FixedTempoPlayHead withPosition (c.hostBpm);
        withPosition.setPlaying (false);
        kelmsfold::FixedTempoPlayHead withoutPosition;
        withoutPosition.setHasPosition (false);
        fresh.setPlayHead (c.playHead == 2       ? static_cast<juce::AudioPlayHead*> (&withPosition)
                               : c.playHead == 1 ? &withoutPosition
                                                 : nullptr);

        fresh.prepareToPlay (rate, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        fresh.processBlock (buffer, midi);

        EXPECT_FLOAT_EQ (fresh.displayTempo.load(), c.shownTempo);
        EXPECT_FLOAT_EQ (fresh.displayDelayMs.load(), c.shownDelay);
        EXPECT_DOUBLE_EQ (fresh.engine.state().tempoInUse, c.tempoInUse);
    }
}

TEST_F (BlockProcessing, EmptyBlockStillPublishesTheDelayTime)
{
    processor.prepareToPlay (rate, 512);
    set ("time", 700.0f);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    processor.processBlock (empty, midi);

    EXPECT_FLOAT_EQ (processor.displayDelayMs.load(), 700.0f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (BlockProcessing, ABufferWithoutChannelsChangesNothing)
{
    // Two processors alike; one is handed a buffer without channels between two blocks. The
    // buffer must come back as it was, and the next block must sound the same in both.
    DelaySuiteProcessor twin;

    for (auto* p : { &processor, &twin })
    {
        p->prepareToPlay (rate, 512);
        auto first = noiseBuffer (2, 512, 4);
        juce::MidiBuffer midi;
        p->processBlock (first, midi);
    }

    juce::AudioBuffer<float> noChannels (0, 32);
    juce::MidiBuffer midi;
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (noChannels.getNumChannels(), 0);
    EXPECT_EQ (noChannels.getNumSamples(), 32);

    auto heard = noiseBuffer (2, 512, 5);
    auto expected = noiseBuffer (2, 512, 5);
    process (heard);
    twin.processBlock (expected, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (heard.getSample (channel, i), expected.getSample (channel, i)) << channel << ", " << i;
}

TEST_F (BlockProcessing, IncomingMidiIsDropped)
{
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (BlockProcessing, BeforePreparationAudioPassesGuarded)
{
    juce::AudioBuffer<float> buffer (2, 3);
    const float left[] { 0.25f, std::numeric_limits<float>::quiet_NaN(), 20.0f };
    const float right[] { -0.5f, -20.0f, std::numeric_limits<float>::infinity() };
    buffer.copyFrom (0, 0, left, 3);
    buffer.copyFrom (1, 0, right, 3);
    process (buffer);

    const float expectedLeft[] { 0.25f, 0.0f, 8.0f };
    const float expectedRight[] { -0.5f, -8.0f, 0.0f };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), expectedLeft[i]);
        EXPECT_EQ (buffer.getSample (1, i), expectedRight[i]);
    }
}

TEST_F (BlockProcessing, BypassSettlesOnTheExactDryInput)
{
    set ("mix", 0.8f);
    set ("repeats", 0.7f);
    processor.prepareToPlay (rate, 512);

    auto warmUp = noiseBuffer (2, 24000, 4);
    process (warmUp);

    set ("bypass", 1.0f);

    // 25 ms time constant: well settled after half a second.
    auto settle = noiseBuffer (2, 24000, 5);
    process (settle);
    EXPECT_EQ (processor.engine.state().smoothedActive, 0.0f);

    auto buffer = noiseBuffer (2, 4096, 6);
    const auto input = buffer;
    process (buffer);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i));
}

// An impulse through processBlock in each mode: echoes one delay period apart whose levels
// follow from the documented signal path. 80 ms at 51200 Hz is exactly 4096 samples, so
// the step clock lands on whole frames.
TEST_F (BlockProcessing, ImpulseEchoesFollowRepeatsMixAndTheMode)
{
    constexpr double impulseRate = 51200.0;
    constexpr int period = 4096;
    constexpr float amplitude = 0.5f;
    constexpr double mix = 0.6;
    constexpr double repeats = 0.5;

    const auto toneCoefficient = 1.0 - std::exp (-6.283185307179586 * 900.0 / impulseRate);

    // The colour stage after silence, character 1, age off.
    const auto colour = [toneCoefficient] (double x, bool wispmark)
    {
        if (! wispmark)
            return std::tanh (x);

        return std::tanh ((0.7 * toneCoefficient * x + 0.3 * x) * 1.5) / 1.5;
    };

    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        DelaySuiteProcessor fresh;
        setOn (fresh, "mode", static_cast<float> (mode));
        setOn (fresh, "time", 80.0f);
        setOn (fresh, "repeats", static_cast<float> (repeats));
        setOn (fresh, "mix", static_cast<float> (mix));
        setOn (fresh, "character", 1.0f);
        setOn (fresh, "drift", 0.0f);
        setOn (fresh, "spread", 0.0f);
        setOn (fresh, "rate", 0.0f); // "1 beat"
        setOn (fresh, "pattern", 2.0f); // "Three lights": on, off, off, on, off, off, on, off
        setOn (fresh, "tempo", 120.0f);
        fresh.prepareToPlay (impulseRate, 512);

        juce::AudioBuffer<float> buffer (2, period * 5 + 1);
        buffer.clear();
        buffer.setSample (0, 0, amplitude);
        buffer.setSample (1, 0, amplitude);

        // Host-sized blocks, as a DAW would send them.
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                            std::min (512, buffer.getNumSamples() - start));
            fresh.processBlock (block, midi);
        }

        EXPECT_NEAR (buffer.getSample (0, 0), (1.0 - mix) * amplitude, 1e-6);

        double stored = std::tanh (static_cast<double> (amplitude));

        // The Glimmet gate glides toward each step's level with the 25 ms smoothing.
        const double smoothing = 1.0 - std::exp (-1.0 / (impulseRate * 0.025));
        const double glideLeft = std::pow (1.0 - smoothing, period);
        double gate = 1.0;

        for (int echo = 1; echo <= 4; ++echo)
        {
            const int frame = echo * period;
            double shaping = 1.0;

            if (mode == 1)
            {
                // Swell at the tide phase of this frame: one cycle per beat at 120 BPM.
                const double phase = std::fmod ((frame + 1) * (2.0 / impulseRate), 1.0);
                shaping = 0.12 + 0.88 * (0.5 - 0.5 * std::cos (6.283185307179586 * phase));
            }
            else if (mode == 2)
            {
                // The gate has glided for one period toward the level of the step that just ended.
                const bool open[] { true, false, false, true, false, false, true, false };
                const double level = open[(echo - 1) % 8] ? 1.0 : 0.0;
                gate = level + (gate - level) * glideLeft;
                shaping = gate;
            }

            const double expected = mix * stored * shaping;
            EXPECT_NEAR (buffer.getSample (0, frame), expected, 2e-3) << "echo " << echo;
            EXPECT_NEAR (buffer.getSample (1, frame), expected, 2e-3) << "echo " << echo;

            // Between echoes only the DC blocker's small tail remains.
            EXPECT_LT (std::abs (buffer.getSample (0, frame - period / 2)), 1e-3f) << "echo " << echo;

            stored = std::tanh (repeats * colour (stored, mode == 0));
        }
    }
}

TEST_F (BlockProcessing, SilenceAfterMusicDecaysWithoutDenormals)
{
    set ("repeats", 0.9f);
    set ("mix", 1.0f);
    set ("age", 1.0f);
    processor.prepareToPlay (rate, 512);

    auto music = noiseBuffer (2, 48000, 8);
    process (music);

    // Thirty seconds of silence: the repeats fade through the tiniest magnitudes, which must be
    // flushed to zero rather than computed as denormals.
    int subnormals = 0;
    float last = 1.0f;

    for (int block = 0; block < 30 * 48000 / 512; ++block)
    {
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        process (silence);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                subnormals += std::fpclassify (silence.getSample (channel, i)) == FP_SUBNORMAL ? 1 : 0;

        last = std::abs (silence.getSample (0, 511));
    }

    EXPECT_EQ (subnormals, 0);
    EXPECT_LT (last, 1e-6f);

    for (auto sample : processor.engine.state().delayBufferLeft)
        ASSERT_NE (std::fpclassify (sample), FP_SUBNORMAL);
}

// JUCE's LV2 wrapper prepares the processor before the host restores a session or hands over its
// values. There, values that change before the first block count as in force at the preparation,
// as in a VST3 host that restores first: the same samples, no glide from the defaults. A block
// without frames is no first block. A change after the first block glides as ever, and other
// hosts keep the glide for an early change too.
TEST_F (BlockProcessing, InAnLv2HostValuesSetBeforeTheFirstBlockCountAsPrepared)
{
    struct ValuesCase
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
    };

    const ValuesCase valueCases[] {
        { "time, mix, output, repeats, mode, direction",
          { { "time", 1500.0f },
            { "mix", 1.0f },
            { "output", -12.0f },
            { "repeats", 0.7f },
            { "mode", 1.0f },
            { "direction", 1.0f } } },
        { "bypass, and sync to the host's tempo", { { "bypass", 1.0f }, { "sync", 1.0f }, { "division", 3.0f } } },
    };

    const std::pair<juce::AudioProcessor::WrapperType, bool> hosts[] {
        { juce::AudioProcessor::wrapperType_LV2, true },
        { juce::AudioProcessor::wrapperType_VST3, false },
    };

    kelmsfold::FixedTempoPlayHead playHead (97.5);

    const auto processTwoBlocks = [&playHead] (DelaySuiteProcessor& target, const auto& betweenBlocks)
    {
        target.setPlayHead (&playHead);
        juce::MidiBuffer midi;
        auto first = noiseBuffer (2, 4096, 7);
        target.processBlock (first, midi);
        betweenBlocks (target);
        auto second = noiseBuffer (2, 4096, 8);
        target.processBlock (second, midi);
        return std::make_pair (first, second);
    };

    // Bit for bit.
    const auto sameSamples = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        const auto bytes = static_cast<size_t> (a.getNumSamples()) * sizeof (float);

        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), bytes) != 0)
                return false;

        return true;
    };

    const auto laterMix = [] (DelaySuiteProcessor& target) { setOn (target, "mix", 0.3f); };

    for (const auto& valueCase : valueCases)
    {
        // Values in force before the preparation: what a VST3 host that restores first plays.
        DelaySuiteProcessor preparedOnValues;

        for (const auto& [id, value] : valueCase.values)
            setOn (preparedOnValues, id, value);

        preparedOnValues.prepareToPlay (rate, 4096);
        const auto expected = processTwoBlocks (preparedOnValues, laterMix);

        for (const auto& [wrapperType, startsOnTheValues] : hosts)
        {
            SCOPED_TRACE (std::string (valueCase.name) + " in "
                          + juce::AudioProcessor::getWrapperTypeDescription (wrapperType));
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperType);
            DelaySuiteProcessor hosted;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            ASSERT_EQ (hosted.wrapperType, wrapperType);

            hosted.prepareToPlay (rate, 4096);

            // A block without frames, as some hosts run one before restoring, plays nothing.
            juce::AudioBuffer<float> empty (2, 0);
            juce::MidiBuffer midi;
            hosted.processBlock (empty, midi);

            for (const auto& [id, value] : valueCase.values)
                setOn (hosted, id, value);

            const auto played = processTwoBlocks (hosted, laterMix);
            EXPECT_EQ (sameSamples (played.first, expected.first), startsOnTheValues);

            if (startsOnTheValues)
            {
                EXPECT_TRUE (sameSamples (played.second, expected.second)) << "a later change glides as ever";
            }
        }
    }
}
