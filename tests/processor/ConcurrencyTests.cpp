// The processor as a busy host drives it: an audio thread runs processBlock with blocks of any
// size while two other threads automate every parameter and the message thread saves and
// restores the state and opens, repaints and closes the editor. Built with the thread sanitizer,
// any data race among them ends the program with a report; in every build the audio stays finite
// and bounded and the editor keeps following the parameters.
//
// It runs JUCE's message loop on the main thread, so it has a main of its own. The run lasts
// KELMSFOLD_CONCURRENCY_SECONDS seconds (8 unless set).

#include "common/FixedTempoPlayHead.h"
#include "common/XDisplay.h"
#include "editor/DelaySuiteEditor.h"
#include "processor/DelaySuiteProcessor.h"
#include "processor/ParameterIds.h"
#include "tests/support/TolerateXErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
double runSeconds()
{
    const auto* text = std::getenv ("KELMSFOLD_CONCURRENCY_SECONDS");
    const auto seconds = text != nullptr ? std::atof (text) : 8.0;
    return seconds > 0.0 ? seconds : 8.0;
}

// Counts how often it is painted; laid over the whole editor, it is painted whenever the editor is.
class PaintCounter final : public juce::Component
{
public:
    PaintCounter() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override { ++paints; }

    std::atomic<int> paints { 0 };
};

struct AudioFigures
{
    std::atomic<long> blocks { 0 };
    std::atomic<long> frames { 0 };
    std::atomic<long> outOfBounds { 0 };
};

// The audio thread: blocks of 0 to 2048 frames of noise with now and then a NaN, an infinity or
// a huge value in it, as a host may pass on from a broken source.
void runAudio (DelaySuiteProcessor& processor, kelmsfold::FixedTempoPlayHead& playHead, const std::atomic<bool>& stop,
               AudioFigures& figures)
{
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float hostile[] { std::nanf (""), INFINITY, -1.0e30f, 1.0e-40f };

    while (! stop.load())
    {
        const auto frames = static_cast<int> (random() % 2049);
        buffer.setSize (2, frames, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (channel, i, random() % 997 == 0 ? hostile[random() % 4] : noise (random));

        playHead.setTempo (40.0 + static_cast<double> (random() % 260));
        midi.clear();
        processor.processBlock (buffer, midi);

        // Input within +-8 after the guard, output trim at most +6 dB.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                if (const auto sample = buffer.getSample (channel, i); ! (std::abs (sample) <= 16.0f))
                    ++figures.outOfBounds;

        ++figures.blocks;
        figures.frames += frames;
    }
}

// Host automation from a thread of its own: any parameter, any value, inside a gesture.
void runAutomation (DelaySuiteProcessor& processor, unsigned seed, const std::atomic<bool>& stop,
                    std::atomic<long>& changes)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto& parameters = processor.getParameters();

    while (! stop.load())
    {
        auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (unit (random));
        parameter->endChangeGesture();
        ++changes;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

// What the host's main thread does meanwhile, one step per tick: it saves and restores the
// state, keeps an editor on screen, closes it and opens a new one. At the end it stops the
// automation, sets the mode itself and lets the editor's timer show it, then stops the loop.
class MessageThreadWork final : public juce::Timer
{
public:
    MessageThreadWork (DelaySuiteProcessor& p, std::atomic<bool>& automationStop, double seconds) :
        processor (p),
        stopAutomation (automationStop),
        ticksToRun (static_cast<int> (seconds * 1000.0 / tickMs))
    {
        startTimer (tickMs);
    }

    ~MessageThreadWork() override
    {
        stopTimer();
        closeEditor();
    }

    void timerCallback() override
    {
        ++tick;

        if (tick < ticksToRun)
        {
            exerciseState();

            if (tick % 25 == 1)
                openEditor();
            else if (tick % 25 == 0)
                closeEditor();

            return;
        }

        if (tick == ticksToRun)
        {
            // Automation ends; the host itself moves the mode from a thread of its own.
            stopAutomation = true;
            openEditor();
            std::thread ([this] { setMode (2.0f); }).join();
            return;
        }

        // The editor's own timer must show the new mode; a loaded machine gets three seconds.
        modeShownAtEnd = editor != nullptr ? editor->currentMode : -1;

        if (modeShownAtEnd == 2 || tick > ticksToRun + 3000 / tickMs)
        {
            closeEditor();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            stopTimer();
        }
    }

    int stateOperations = 0;
    int editorsOpened = 0;
    int modeShownAtEnd = -1;
    PaintCounter counter;

private:
    static constexpr int tickMs = 20;

    void exerciseState()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        // Every other time a copy from a moment ago, as a host's undo would restore it.
        if (tick % 2 == 0 && lastSaved.getSize() > 0)
            processor.setStateInformation (lastSaved.getData(), static_cast<int> (lastSaved.getSize()));

        lastSaved = block;
        stateOperations += 2;
    }

    void openEditor()
    {
        if (editor != nullptr)
            return;

        editor.reset (dynamic_cast<DelaySuiteEditor*> (processor.createEditorIfNeeded()));

        if (editor == nullptr)
            return;

        ++editorsOpened;
        editor->addAndMakeVisible (counter);
        counter.setBounds (editor->getLocalBounds());

        // On a screen the editor's repaints reach paint(); without one they stop at the component.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;

        editor->removeChildComponent (&counter);
        editor.reset();
    }

    void setMode (float index)
    {
        auto* mode = processor.parameterState.getParameter (ParameterIds::mode);
        mode->setValueNotifyingHost (mode->convertTo0to1 (index));
    }

    DelaySuiteProcessor& processor;
    std::atomic<bool>& stopAutomation;
    const int ticksToRun;
    int tick = 0;
    juce::MemoryBlock lastSaved;
    std::unique_ptr<DelaySuiteEditor> editor;
};
} // namespace

TEST (Concurrency, AudioAutomationStateAndEditorAtOnce)
{
    DelaySuiteProcessor processor;
    kelmsfold::FixedTempoPlayHead playHead { 120.0 };
    processor.setPlayHead (&playHead);
    auto* sync = processor.parameterState.getParameter (ParameterIds::sync);
    sync->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, 2048);

    std::atomic<bool> stopAudio { false };
    std::atomic<bool> stopAutomation { false };
    std::atomic<long> changes { 0 };
    AudioFigures audio;
    const auto seconds = runSeconds();

    {
        tolerateXErrors();
        MessageThreadWork work (processor, stopAutomation, seconds);

        std::thread audioThread ([&] { runAudio (processor, playHead, stopAudio, audio); });
        std::thread automationA ([&] { runAutomation (processor, 2, stopAutomation, changes); });
        std::thread automationB ([&] { runAutomation (processor, 3, stopAutomation, changes); });

        juce::MessageManager::getInstance()->runDispatchLoop();

        stopAudio = true;
        stopAutomation = true;
        audioThread.join();
        automationA.join();
        automationB.join();

        const bool onScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
        std::cout << "concurrency: " << seconds << " s, " << audio.blocks << " blocks, " << audio.frames << " frames, "
                  << changes << " parameter changes, " << work.stateOperations << " saves and restores, "
                  << work.editorsOpened << " editors, " << work.counter.paints << " paints"
                  << (onScreen ? "" : " (no display: editors not on screen)") << std::endl;

        EXPECT_GT (audio.blocks.load(), 0);
        EXPECT_EQ (audio.outOfBounds.load(), 0);
        EXPECT_GT (changes.load(), 0);
        EXPECT_GT (work.stateOperations, 0);
        EXPECT_GT (work.editorsOpened, 1);
        EXPECT_EQ (work.modeShownAtEnd, 2);

        if (onScreen)
        {
            EXPECT_GE (work.counter.paints.load(), work.editorsOpened);
        }
    }

    processor.setPlayHead (nullptr);
}

namespace
{
// Counts the changes of one parameter that the host is told of from the restoring thread.
class RestoreChanges final : public juce::AudioProcessorListener
{
public:
    RestoreChanges (juce::AudioProcessor& p, int watchedIndex) :
        processor (p),
        watched (watchedIndex)
    {
        processor.addListener (this);
    }

    ~RestoreChanges() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == watched && std::this_thread::get_id() == restoringThread)
            ++fromRestores;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const std::thread::id restoringThread = std::this_thread::get_id();
    std::atomic<int> fromRestores { 0 };

private:
    juce::AudioProcessor& processor;
    const int watched;
};

juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}
} // namespace

TEST (Concurrency, RestoresLeaveAutomatedParametersTheyDoNotSetAlone)
{
    // The host automates "drift" from a thread of its own while projects are restored, over and
    // over, that do not give it a value: not naming it, or naming it without a value or without a
    // number. Each restore must leave drift to the automation, and never tell the host of it.
    DelaySuiteProcessor processor;
    auto* drift = processor.parameterState.getParameter (ParameterIds::drift);
    RestoreChanges heard (processor, drift->getParameterIndex());

    const juce::MemoryBlock blocks[] {
        stateBlock (R"(<MORVELS><PARAM id="time" value="500"/><PARAM id="mix" value="0.4"/></MORVELS>)"),
        stateBlock (R"(<MORVELS><PARAM id="time" value="900"/><PARAM id="drift"/></MORVELS>)"),
        stateBlock (R"(<MORVELS><PARAM id="drift" value="fast"/><PARAM id="time" value="700"/></MORVELS>)"),
    };

    std::atomic<bool> stop { false };
    std::atomic<long> automated { 0 };
    std::thread automation (
        [&]
        {
            for (unsigned step = 0; ! stop.load(); ++step)
            {
                drift->setValueNotifyingHost (static_cast<float> (step % 1000) / 1000.0f);
                ++automated;
            }
        });

    const auto restores = static_cast<int> (runSeconds() * 250.0);

    for (int i = 0; i < restores; ++i)
    {
        const auto& block = blocks[i % 3];
        ASSERT_TRUE (processor.restoreState (block.getData(), static_cast<int> (block.getSize())));
    }

    stop = true;
    automation.join();

    std::cout << "concurrency: " << restores << " restores during " << automated << " automation steps" << std::endl;
    EXPECT_GT (automated.load(), 0);
    EXPECT_EQ (heard.fromRestores.load(), 0);
}

TEST (Concurrency, SavesDuringRestoresPairEachLayoutWithItsOwnValues)
{
    // A host saves the project from one thread while another restores partial presets. Each of
    // the two presets has a layout of its own (the order of its elements, an unknown element in
    // one) and values of its own; a save is written in the layout last restored, so a save that
    // landed inside a restore could pair one preset's layout with the other's values.
    DelaySuiteProcessor processor;

    const juce::MemoryBlock presets[] {
        stateBlock (R"(<MORVELS><PARAM id="time" value="500"/><PARAM id="mix" value="0.25"/></MORVELS>)"),
        stateBlock (
            R"(<MORVELS><PARAM id="mix" value="0.75"/><NOTE id="b"/><PARAM id="time" value="1500"/></MORVELS>)"),
    };

    // Each save is read as it is made: written in the first preset's layout (its first element
    // names "time") it must hold that preset's values, in the second's ("mix" first) the second's.
    // Saves made before the first restore have the layout of a new instance and are not counted.
    std::atomic<bool> stop { false };
    std::atomic<long> checked { 0 };
    std::atomic<long> mixed { 0 };
    std::thread saver (
        [&]
        {
            const auto near = [] (double a, double b)
            { return std::abs (a - b) < 1.0e-5 * std::max (1.0, std::abs (b)); };

            while (! stop.load())
            {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                const auto xml =
                    juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
                const auto* first = xml != nullptr ? xml->getChildElement (0) : nullptr;

                if (first == nullptr)
                {
                    ++mixed;
                    continue;
                }

                const auto firstId = first->getStringAttribute ("id");

                if (firstId != "time" && firstId != "mix")
                    continue;

                const bool second = firstId == "mix";
                const auto time = xml->getChildByAttribute ("id", "time")->getDoubleAttribute ("value");
                const auto mix = xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value");
                const bool consistent =
                    second ? (near (time, 1500.0) && near (mix, 0.75)) : (near (time, 500.0) && near (mix, 0.25));
                mixed += consistent ? 0 : 1;
                ++checked;
            }
        });

    // At least as many restores as the other tests make, and on until a few hundred saves have
    // been read (each waits for a restore to finish), within the run's time.
    const auto minimumRestores = static_cast<int> (runSeconds() * 250.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (runSeconds());
    int restores = 0;

    for (; restores < minimumRestores || (checked.load() < 300 && std::chrono::steady_clock::now() < deadline);
         ++restores)
    {
        const auto& block = presets[restores % 2];
        EXPECT_TRUE (processor.restoreState (block.getData(), static_cast<int> (block.getSize())));
    }

    stop = true;
    saver.join();

    std::cout << "concurrency: " << checked << " saves checked during " << restores << " restores" << std::endl;
    EXPECT_GT (checked.load(), 0);
    EXPECT_EQ (mixed.load(), 0) << "saves that paired one preset's layout with the other's values";
}

int main (int argc, char** argv)
{
    // The editor goes on screen where a display is given, and stays off it where none is.
    kelmsfold::withholdXDisplayUnlessGiven();
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
