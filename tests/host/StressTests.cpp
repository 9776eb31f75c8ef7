// The built bundle under a hostile host: every block automates random parameters to random
// values, blocks jump between 0, 1 and 8192 frames, the sample rate changes between 8 and
// 384 kHz with a new preparation and now and then a new channel layout, and the input carries
// NaNs, infinities, +-1e30 and denormals. The output stays finite and within 8 times the output
// gain in force (the input guard's limit), and a new preparation leaves no echo of what came
// before.

#include "common/FixedTempoPlayHead.h"
#include "tests/host/HostedTestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <cfloat>
#include <cmath>
#include <deque>
#include <random>

namespace
{
constexpr int maxBlock = 8192;
constexpr double rates[] { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

// The output gain glides toward each new target with a 25 ms time constant, so for half a second
// after a change the earlier gain still bounds the output; after that its share is below 1e-8.
class GainLimit
{
public:
    void restart() { history.clear(); }

    void blockStarts (double gain, juce::int64 frame, double sampleRate)
    {
        history.push_back ({ gain, frame });

        while (history.size() > 1 && static_cast<double> (frame - history[1].second) > 0.5 * sampleRate)
            history.pop_front();
    }

    double limit() const
    {
        double largest = 0.0;

        for (const auto& entry : history)
            largest = std::max (largest, entry.first);

        return largest;
    }

private:
    std::deque<std::pair<double, juce::int64>> history;
};

class HostileInput
{
public:
    explicit HostileInput (std::mt19937& generator) :
        random (generator)
    {
    }

    float next()
    {
        static constexpr float hostile[] { NAN,      INFINITY,  -INFINITY,      1.0e30f, -1.0e30f, FLT_MAX,
                                           1.0e-40f, -1.0e-42f, FLT_MIN * 0.5f, 9.5f,    -12.0f };

        if (random() % 50 == 0)
        {
            ++hostileSamples;
            return hostile[random() % std::size (hostile)];
        }

        return noise (random);
    }

    long hostileSamples = 0;

private:
    std::mt19937& random;
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
};

int randomBlockSize (std::mt19937& random)
{
    switch (random() % 8)
    {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return maxBlock;
        case 3:
            return 1 + static_cast<int> (random() % 16);
        default:
            return static_cast<int> (random() % 2049);
    }
}

class HostedStress : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosted_test::loadBundle (48000.0, maxBlock);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->setPlayHead (nullptr);
    }

    // Fills the block, processes it and checks every output sample against the gain limit.
    void processChecked (juce::AudioBuffer<float>& buffer, HostileInput& input)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, input.next());

        gain.blockStarts (hosted_test::outputGainOf (*plugin), frame, sampleRate);
        const auto bound = 8.0 * gain.limit() * (1.0 + 1e-4);

        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        playHead.advance (buffer.getNumSamples());
        frame += buffer.getNumSamples();
        ++blocks;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                peakShareOfBound = std::max (peakShareOfBound, std::abs (sample) / bound);

                if (! std::isfinite (sample) || std::abs (sample) > bound)
                    if (++faults <= 5)
                        ADD_FAILURE() << "output " << sample << " beyond " << bound << " at frame " << frame
                                      << ", rate " << sampleRate;
            }
        }
    }

    // Fills the lines with loud repeats, hears them, prepares at a new rate and layout, and hears
    // nothing but silence.
    void reprepareAndExpectSilence (double newRate, int numChannels, std::mt19937& random)
    {
        using hosted_test::set;
        set (*plugin, "mix", "1");
        set (*plugin, "repeats", "0.9");
        set (*plugin, "sync", "off");
        set (*plugin, "time", "40");
        set (*plugin, "bypass", "off");
        set (*plugin, "output", "0");

        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), maxBlock);
        std::uniform_real_distribution<float> loud (-0.9f, 0.9f);

        for (int filled = 0; filled < sampleRate; filled += maxBlock)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < maxBlock; ++i)
                    buffer.setSample (channel, i, loud (random));

            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
        }

        // The control: before the preparation the repeats are there to be heard.
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        EXPECT_GT (buffer.getMagnitude (0, maxBlock), 0.01f) << "no repeats to erase at " << sampleRate;

        plugin->releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        ASSERT_TRUE (plugin->setBusesLayout (layout));

        sampleRate = newRate;
        playHead.setSampleRate (sampleRate);
        hosted_test::prepareWithSettings (*plugin, sampleRate, maxBlock);
        gain.restart();
        prepared.insert ({ sampleRate, numChannels });

        juce::AudioBuffer<float> silence (numChannels, maxBlock);
        silence.clear();
        plugin->processBlock (silence, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_EQ (silence.getMagnitude (channel, 0, maxBlock), 0.0f)
                << "repeats survived a preparation at " << sampleRate << " Hz";
    }

    kelmsfold::FixedTempoPlayHead playHead { 120.0 };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    GainLimit gain;
    double sampleRate = 48000.0;
    juce::int64 frame = 0;
    long blocks = 0;
    long faults = 0;
    double peakShareOfBound = 0.0; // how close the loudest output came to the bound
    std::set<std::pair<double, int>> prepared; // the rates and channel counts prepared for
};
} // namespace

TEST_F (HostedStress, RandomAutomationBlockSizesRatesAndHostileInput)
{
    std::mt19937 random (20240611);
    HostileInput input (random);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& parameters = plugin->getParameters();

    hosted_test::prepareWithSettings (*plugin, sampleRate, maxBlock);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    int numChannels = 2;

    for (int round = 0; round < 24; ++round)
    {
        for (int block = 0; block < 150; ++block)
        {
            // Any parameters, any values, the ends of the ranges included.
            for (auto changes = 1 + random() % 4; changes > 0; --changes)
            {
                const auto which = static_cast<int> (random() % static_cast<unsigned> (parameters.size()));
                const auto value = random() % 5 == 0 ? static_cast<float> (random() % 2) : unit (random);
                parameters[which]->setValue (value);
            }

            playHead.setTempo (random() % 10 == 0
                                   ? std::optional<double>()
                                   : std::optional<double> (10.0 + static_cast<double> (random() % 400)));
            buffer.setSize (numChannels, randomBlockSize (random), false, false, true);
            processChecked (buffer, input);
        }

        // Every rate in turn in stereo, then in mono, then in stereo again.
        numChannels = (round / 10) % 2 == 1 ? 1 : 2;
        reprepareAndExpectSilence (rates[static_cast<size_t> (round) % std::size (rates)], numChannels, random);
    }

    std::cout << "stress: " << blocks << " blocks, " << frame << " frames, " << input.hostileSamples
              << " hostile samples, " << prepared.size() << " rate and layout pairs, loudest output at "
              << peakShareOfBound << " of the bound" << std::endl;

    EXPECT_EQ (faults, 0);

    for (const auto rate : rates)
        for (const int channels : { 1, 2 })
            EXPECT_EQ (prepared.count ({ rate, channels }), 1u) << rate << " Hz, " << channels << " channels";
}
