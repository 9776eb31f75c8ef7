#include "common/XDisplay.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// JUCE's message manager, fonts and desktop live for the whole test binary; this thread is the
// message thread.
class JuceEnvironment final : public testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    // Programs whose editor tests put windows on screen use the display they are given (and skip
    // those tests without one); the others, which draw into images and host plug-ins, use none.
#if defined(KELMSFOLD_TEST_SHOWS_WINDOWS)
    kelmsfold::withholdXDisplayUnlessGiven();
#else
    kelmsfold::withholdXDisplay();
#endif

    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
