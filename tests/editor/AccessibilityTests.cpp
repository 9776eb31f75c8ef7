// What a screen reader finds in the editor: every control with a role and a title, the knobs with
// the value text a host shows, the switches' states and the active mode, through the accessibility
// handlers that JUCE hands to the platform.

#include "tests/editor/EditorTestSupport.h"
#include "tests/support/TolerateXErrors.h"

namespace
{
// A component hands its handler to the platform only once it is in a window on screen, so the
// editor is put in one, on the virtual display the tests run with.
class ScreenReaderTest : public EditorTest
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display: accessibility handlers exist only for windows on screen";

        tolerateXErrors();
        editor().addToDesktop (0);
    }

    void TearDown() override
    {
        if (editor().isOnDesktop())
            editor().removeFromDesktop();
    }

    static juce::AccessibilityHandler* handlerOf (juce::Component& component)
    {
        return component.getAccessibilityHandler();
    }

    static juce::String valueTextOf (const juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        return value != nullptr ? value->getCurrentValueAsString() : "(no value)";
    }
};
} // namespace

TEST_F (ScreenReaderTest, EveryControlHasARoleATitleAndTheHostsValueText)
{
    setParameter ("time", 500.0f);
    setParameter ("output", -6.5f);
    setParameter ("age", 1.0f);

    struct Expected
    {
        juce::Component* control;
        juce::AccessibilityRole role;
        const char* title;
        const char* value; // nullptr: none to check
        bool checkable;
    };

    using Role = juce::AccessibilityRole;
    auto& e = editor();
    const Expected expected[] {
        { &e.rotarySliders[0], Role::slider, "Time", "500", false },
        { &e.rotarySliders[1], Role::slider, "Repeats", "0.520", false },
        { &e.rotarySliders[2], Role::slider, "Memory / Tide / Light", "0.550", false },
        { &e.rotarySliders[3], Role::slider, "Drift", "0.120", false },
        { &e.rotarySliders[4], Role::slider, "Spread", "0.650", false },
        { &e.rotarySliders[5], Role::slider, "Mix", "0.300", false },
        { &e.outputSlider, Role::slider, "Output", "-6.5", false },
        { &e.syncButton, Role::button, "Sync", "Off", true },
        { &e.ageButton, Role::button, "Age", "On", true },
        { &e.bypassButton, Role::button, "Bypass", "Off", true },
        { &e.modeButtons[0], Role::button, "Wispmark mode", nullptr, true },
        { &e.modeButtons[1], Role::button, "Swellrow mode", nullptr, true },
        { &e.modeButtons[2], Role::button, "Glimmet mode", nullptr, true },
        // A combo box's name: see below.
        { &e.directionBox, Role::comboBox, nullptr, "forward", false },
    };

    for (const auto& c : expected)
    {
        SCOPED_TRACE (c.title != nullptr ? c.title : "direction");
        const auto* handler = handlerOf (*c.control);
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), c.role);
        if (c.title != nullptr)
        {
            EXPECT_EQ (handler->getTitle(), c.title);
        }

        EXPECT_EQ (handler->getCurrentState().isCheckable(), c.checkable);

        if (c.value != nullptr)
        {
            EXPECT_EQ (valueTextOf (*handler), c.value);
        }
    }

    // JUCE 7 announces a combo box by its item and JUCE 8 by its title; the name is heard as the
    // title or the description either way.
    const auto* box = handlerOf (e.directionBox);
    EXPECT_TRUE (box->getTitle() == "Direction" || box->getDescription() == "Direction")
        << box->getTitle() << " / " << box->getDescription();
    ASSERT_NE (handlerOf (e), nullptr);
    EXPECT_EQ (handlerOf (e)->getTitle(), "KelmsfoldDelays");
}

TEST_F (ScreenReaderTest, TheActiveModeButtonIsTheCheckedOne)
{
    for (int mode : { 1, 2, 0 })
    {
        SCOPED_TRACE (mode);
        setParameter ("mode", static_cast<float> (mode));
        editor().timerCallback();

        for (int button = 0; button < 3; ++button)
        {
            const auto* handler = handlerOf (editor().modeButtons[static_cast<size_t> (button)]);
            ASSERT_NE (handler, nullptr);
            const auto state = handler->getCurrentState();
            EXPECT_TRUE (state.isCheckable());
            EXPECT_EQ (state.isChecked(), button == mode) << "button " << button;
        }
    }
}
