// The built bundle in the project's VST3 host with every process call watched on the audio
// thread (tests/support/AudioThreadWatch): across modes, directions, bypass, age, free and synced
// time under a changing host tempo, and block sizes from 1 to 4096 frames, no call allocates or
// frees memory, on the host's side or in the module, and no call locks beyond what the
// framework's VST3 layer itself does.

#include "common/FixedTempoPlayHead.h"
#include "tests/host/HostedTestSupport.h"
#include "tests/support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

using audio_thread_watch::Call;
using audio_thread_watch::Watch;

namespace
{
// The module's binary inside the bundle.
const std::string moduleFile = "KelmsfoldDelays.so";

class RealtimeSafety : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! audio_thread_watch::isAvailable())
            GTEST_SKIP() << "allocations and locks can only be watched on Linux with glibc, without sanitizers";

        plugin = hosted_test::loadBundle (48000.0, maxBlock);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (48000.0, maxBlock);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    static constexpr int maxBlock = 4096;
    kelmsfold::FixedTempoPlayHead playHead { 120.0 };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

// The control: a state save makes the module allocate, free and lock, and the watch must see
// those calls as the module's own, or its zeros below would prove nothing.
TEST_F (RealtimeSafety, TheWatchSeesCallsMadeInsideTheModule)
{
    juce::MemoryBlock state;
    Watch watch;
    plugin->getStateInformation (state);
    const auto tally = watch.stop();

    EXPECT_GT (state.getSize(), 9u);
    EXPECT_GT (tally.allocations, 0);
    EXPECT_GT (watch.callsFrom (Call::allocation, moduleFile), 0) << watch.describe();
    EXPECT_GT (watch.callsFrom (Call::release, moduleFile), 0) << watch.describe();
    EXPECT_GT (watch.callsFrom (Call::lock, moduleFile), 0) << watch.describe();
}

TEST_F (RealtimeSafety, ProcessCallsAllocateAndLockNothingBeyondTheFrameworksOwn)
{
    // Every combination of the settings, worked out on the message thread (the host asks the
    // plug-in for its parameter texts there); the audio thread only hands the values over.
    struct Setting
    {
        std::string name;
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> values;
    };

    std::vector<Setting> settings;
    std::mt19937 random (11);

    for (const auto* mode : { "Wispmark", "Swellrow", "Glimmet" })
        for (const auto* direction : { "Forward", "Reverse", "Alternating" })
            for (int flags = 0; flags < 8; ++flags)
            {
                const std::pair<const char*, juce::String> texts[] {
                    { "mode", mode },
                    { "direction", direction },
                    { "bypass", (flags & 1) != 0 ? "on" : "off" },
                    { "age", (flags & 2) != 0 ? "on" : "off" },
                    { "sync", (flags & 4) != 0 ? "on" : "off" },
                    { "time", juce::String (40 + static_cast<int> (random() % 1960)) },
                    { "output", juce::String (-12 + static_cast<int> (random() % 18)) },
                };

                Setting setting { std::string (mode) + " " + direction + " flags " + std::to_string (flags), {} };

                for (const auto& [id, text] : texts)
                    setting.values.emplace_back (&hosted_test::parameter (*plugin, id),
                                                 hosted_test::normalised (*plugin, id, text));

                settings.push_back (std::move (setting));
            }

    // What the framework does in every process call, whatever the plug-in: its VST3 layer takes
    // the processor's callback lock, and for each parameter that the call changes, the
    // parameter's listener lock and the one that the parameter-state holder takes to tell its own
    // listeners. JUCE 7's VST3 layer also copies the input bus's channel mapping, one small
    // allocation and its release, which JUCE 8 no longer does.
    constexpr long frameworkAllocations = JUCE_MAJOR_VERSION < 8 ? 1 : 0;
    const auto frameworkLocks = [] (long parameterChanges) { return 1 + 2 * parameterChanges; };

    struct Figures
    {
        long calls = 0;
        long parameterChanges = 0;
        long moduleAllocations = 0;
        long moduleReleases = 0;
        long moduleLocks = 0;
        long hostAllocations = 0;
        long hostLocks = 0;
        long callsBeyondTheFramework = 0;
        std::string firstFault;
    } figures;

    // The host's audio thread: automation delivered with the blocks, block sizes from 1 frame up,
    // the host's tempo moving all the time. Only the process calls themselves are watched.
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, maxBlock);
            juce::MidiBuffer midi;
            std::uniform_real_distribution<float> noise (-0.8f, 0.8f);

            // The thread's first call, with automation, sets up the thread's storage of the host
            // and of the module once.
            for (const auto& [parameter, value] : settings.front().values)
                parameter->setValue (value);

            plugin->processBlock (buffer, midi);

            for (const auto& setting : settings)
            {
                long changes = 0;
                const std::not_equal_to<float> differs; // any change at all counts

                for (const auto& [parameter, value] : setting.values)
                {
                    changes += differs (parameter->getValue(), value) ? 1 : 0;
                    parameter->setValue (value);
                }

                figures.parameterChanges += changes;

                for (const auto blockSize : { 1, 64, 512, maxBlock })
                {
                    buffer.setSize (2, blockSize, false, false, true);

                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (channel, i, noise (random));

                    playHead.setTempo (60.0 + static_cast<double> (random() % 180));
                    midi.clear();

                    Watch watch;
                    plugin->processBlock (buffer, midi);
                    const auto tally = watch.stop();
                    playHead.advance (blockSize);

                    const auto allocations = watch.callsFrom (Call::allocation, moduleFile);
                    const auto releases = watch.callsFrom (Call::release, moduleFile);
                    const auto locks = watch.callsFrom (Call::lock, moduleFile);

                    ++figures.calls;
                    figures.moduleAllocations += allocations;
                    figures.moduleReleases += releases;
                    figures.moduleLocks += locks;
                    figures.hostAllocations += tally.allocations + tally.releases - allocations - releases;
                    figures.hostLocks += tally.locks - locks;

                    // Parameter changes reach the plug-in with the first block after them.
                    if (allocations > frameworkAllocations || releases > frameworkAllocations
                        || locks > frameworkLocks (changes))
                    {
                        if (figures.callsBeyondTheFramework++ == 0)
                            figures.firstFault = setting.name + ", " + std::to_string (blockSize) + " frames, "
                                + std::to_string (changes) + " parameter changes:\n" + watch.describe();
                    }

                    changes = 0;
                }
            }
        });
    audioThread.join();

    std::cout << "real-time watch: " << figures.calls << " process calls, " << figures.parameterChanges
              << " parameter changes; in the module " << figures.moduleAllocations << " allocations, "
              << figures.moduleReleases << " releases, " << figures.moduleLocks << " locks; in the host "
              << figures.hostAllocations << " allocations and releases, " << figures.hostLocks << " locks" << std::endl;

    EXPECT_EQ (figures.calls, 3 * 3 * 8 * 4);
    EXPECT_EQ (figures.callsBeyondTheFramework, 0) << figures.firstFault;
    EXPECT_EQ (figures.hostAllocations, 0);
}
