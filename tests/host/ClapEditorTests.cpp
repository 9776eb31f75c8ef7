// The CLAP module's editor (clap.gui) through the tool's CLAP hosting, shown as a host on X11
// shows it: the plug-in's window inside one of the host's, its messages run from the host's
// timers, sized by the host within the editor's limits, closed and opened again, and a knob
// turned in it with the X server's pointer reaching the host as one gesture.

#include "common/JuceCompat.h"
#include "tests/editor/HostGestureLog.h"
#include "tests/support/TolerateXErrors.h"
#include "tests/support/XServerPointer.h"
#include "tools/host/ClapHost.h"
#include "tools/host/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const juce::File clapModule { KELMSFOLD_CLAP_MODULE };

// The editor's own size and limits (editor/DelaySuiteEditor.cpp); it keeps no aspect.
constexpr int editorWidth = 1120;
constexpr int editorHeight = 760;
constexpr int minimumWidth = 840;
constexpr int minimumHeight = 570;
constexpr int maximumWidth = 1600;
constexpr int maximumHeight = 1085;

// Runs the messages of this program and, through the host's timers, the plug-in's.
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < end)
        if (! JuceCompat::dispatchNextMessageOnSystemQueue())
            juce::Thread::sleep (1);
}

// Either with the host's timers, which then run the plug-in's messages on this thread, or without,
// when the plug-in runs them on a thread of its own.
class ClapEditor : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The host embeds the plug-in's X window in one of its own: without an X display there
        // is no window to embed it in.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no X display to embed the editor in";

        tolerateXErrors();
        // This program runs its message loop (runMessages), as a host with editors does.
        kelmsfold::host::offerClapTimers (GetParam());
        auto loaded = kelmsfold::host::loadClap (clapModule, 48000.0, 512);
        ASSERT_TRUE (loaded.ok()) << loaded.error;
        plugin = std::move (loaded.instance);
    }

    void TearDown() override
    {
        editor.reset();
        plugin.reset();
        kelmsfold::host::offerClapTimers (false);
    }

    // Opens the editor as a host does, in a window of its own on screen.
    juce::AudioProcessorEditor* open()
    {
        editor.reset (plugin->createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessages (300);
        }

        return editor.get();
    }

    XServerPointer::WindowId hostWindow() const
    {
        auto* peer = editor->getPeer();
        return peer == nullptr ? 0
                               : static_cast<XServerPointer::WindowId> (
                                   reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    }

    // The plug-in's window inside the host's (none: 0).
    XServerPointer::WindowId pluginWindow() const
    {
        const auto children = x.childrenOf (hostWindow());
        return children.size() == 1 ? children.front() : 0;
    }

    // The host's window and the plug-in's are both at the size.
    void expectSize (int width, int height) const
    {
        EXPECT_EQ (editor->getWidth(), width);
        EXPECT_EQ (editor->getHeight(), height);
        const auto geometry = x.geometryOf (pluginWindow());
        ASSERT_TRUE (geometry.has_value()) << "no plug-in window in the host's";
        EXPECT_EQ (geometry->width, width);
        EXPECT_EQ (geometry->height, height);
        EXPECT_TRUE (geometry->viewable);
    }

    XServerPointer x;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_P (ClapEditor, OpensResizesWithinItsLimitsAndClosesAgainAndAgain)
{
    ASSERT_TRUE (x.isAvailable());
    ASSERT_TRUE (plugin->hasEditor());

    struct Resize
    {
        int width, height; // as the user drags the host's window
        int expectedWidth, expectedHeight; // as the plug-in adjusts it
    };

    const Resize resizes[] {
        { 1300, 900, 1300, 900 }, // within the limits: taken as it is
        { 2400, 400, maximumWidth, minimumHeight }, // beyond them on both sides
        { 100, 5000, minimumWidth, maximumHeight },
        { editorWidth, editorHeight, editorWidth, editorHeight },
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NE (open(), nullptr);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());
        expectSize (editorWidth, editorHeight);

        for (const auto& resize : resizes)
        {
            SCOPED_TRACE (testing::Message() << resize.width << "x" << resize.height);
            editor->setSize (resize.width, resize.height);
            runMessages (100);
            expectSize (resize.expectedWidth, resize.expectedHeight);
        }

        const auto window = pluginWindow();
        editor.reset();
        runMessages (100);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        EXPECT_FALSE (x.geometryOf (window).has_value()) << "the plug-in's window outlived its editor";
    }
}

TEST_P (ClapEditor, AKnobDraggedInTheEmbeddedEditorIsOneGestureToTheHost)
{
    ASSERT_TRUE (x.isAvailable());
    ASSERT_NE (open(), nullptr);
    const auto window = pluginWindow();
    ASSERT_NE (window, 0u);

    juce::AudioProcessorParameter* time = nullptr;

    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Time")
            time = parameter;

    ASSERT_NE (time, nullptr);
    const auto before = time->getValue();
    HostGestureLog host (*plugin);

    // The middle of the "time" knob at the editor's own size: the first of the row at 52 % of the
    // height (editor/DelaySuiteEditor.cpp), 140 by 175 pixels from x = 25.
    const int knobX = 25 + 70;
    const int knobY = static_cast<int> (editorHeight * 0.52f) + 87;
    x.moveTo (window, knobX, knobY);
    runMessages (50);
    x.press();
    runMessages (50);

    for (int step = 1; step <= 10; ++step)
    {
        x.moveTo (window, knobX, knobY - 3 * step);
        runMessages (20);
    }

    // The last move handled before the button goes up, even on a busy machine.
    runMessages (100);
    x.release();
    runMessages (300);

    const auto index = std::to_string (time->getParameterIndex());
    ASSERT_GE (host.entries.size(), 3u) << testing::PrintToString (host.entries);
    EXPECT_EQ (host.entries.front(), "begin " + index);
    EXPECT_EQ (host.entries.back(), "end " + index);

    for (size_t i = 1; i + 1 < host.entries.size(); ++i)
        EXPECT_EQ (host.entries[i], "set " + index) << i;

    // Upwards turns it up, and the host's parameter has the plug-in's value.
    EXPECT_GT (time->getValue(), before + 0.01f);
}

// The editor's own corner, dragged: the plug-in asks the host for the size, and the host's window
// takes it.
TEST_P (ClapEditor, ItsCornerResizesTheHostsWindow)
{
    ASSERT_TRUE (x.isAvailable());
    ASSERT_NE (open(), nullptr);
    const auto window = pluginWindow();
    ASSERT_NE (window, 0u);

    x.moveTo (window, editorWidth - 4, editorHeight - 4);
    runMessages (50);
    x.press();
    runMessages (50);

    for (int step = 1; step <= 10; ++step)
    {
        x.moveTo (window, editorWidth - 4 + 10 * step, editorHeight - 4 + 6 * step);
        runMessages (20);
    }

    // The last move handled before the button goes up, even on a busy machine.
    runMessages (100);
    x.release();
    runMessages (300);
    expectSize (editorWidth + 100, editorHeight + 60);
}

INSTANTIATE_TEST_SUITE_P (HostTimers, ClapEditor, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& timers)
                          { return timers.param ? "WithHostTimers" : "WithoutHostTimers"; });
} // namespace
