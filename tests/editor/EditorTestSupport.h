#pragma once

#include "editor/DelaySuiteEditor.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor open, as a host holds them. The editor's timer is running but
// never fires here (the tests run no message loop), so a tick happens only when a test calls
// timerCallback() itself.
class EditorHarness
{
public:
    EditorHarness();
    ~EditorHarness();

    DelaySuiteEditor& editor() const;

    // Opens a fresh editor (closing an open one first), as a host does when the window opens.
    void openEditor();
    void closeEditor();

    // Sets a parameter from the host's side, in its own units.
    void setParameter (const char* parameterId, float value);
    float parameterValue (const char* parameterId) const;
    juce::RangedAudioParameter& parameter (const char* parameterId) const;

    DelaySuiteProcessor processor;

private:
    std::unique_ptr<juce::AudioProcessorEditor> openedEditor;
};

class EditorTest : public ::testing::Test, public EditorHarness
{
};

template <typename Case>
class EditorTestWithParam : public EditorTest, public ::testing::WithParamInterface<Case>
{
};

// Presses and releases the left mouse button over the middle of a component through its own
// mouse handlers, the way a user's click reaches it. Runs synchronously, so no message loop
// is needed.
void clickWithMouse (juce::Component& target);

// Readable failure messages for the JUCE types the editor tests compare.
namespace juce
{
inline void PrintTo (const Rectangle<int>& area, std::ostream* stream) { *stream << area.toString(); }

inline void PrintTo (const Colour& colour, std::ostream* stream) { *stream << colour.toDisplayString (true); }
} // namespace juce
