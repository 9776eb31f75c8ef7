#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/HostGestureLog.h"
#include "tests/editor/MouseGestures.h"
#include "tests/support/TestNames.h"

#include "engine/ParameterTable.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The right-click menus. The editor hands each menu to showMenu instead of opening it, so the
// tests look at its entries, their ticks and what choosing one does, with no modal loop.

namespace
{
struct Entry
{
    std::string text;
    bool ticked;
    bool header;
};

std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            entries.push_back (
                { it.getItem().text.toStdString(), it.getItem().isTicked, it.getItem().isSectionHeader });

    return entries;
}

std::vector<std::string> textsOf (const juce::PopupMenu& menu)
{
    std::vector<std::string> texts;

    for (const auto& entry : entriesOf (menu))
        texts.push_back (entry.text);

    return texts;
}

// Chooses the entry with this text, as a click on it would.
void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().isEnabled) << text;
            ASSERT_TRUE (it.getItem().action != nullptr) << text;
            it.getItem().action();
            return;
        }
    }

    FAIL() << "no entry " << text;
}

const juce::String enterValue (juce::CharPointer_UTF8 ("Enter value\xe2\x80\xa6"));
const juce::String manualTempo (juce::CharPointer_UTF8 ("Manual tempo\xe2\x80\xa6"));

std::vector<std::string> itemTexts (const ItemList& items) { return { items.texts, items.texts + items.count }; }

std::map<std::string, float> allParameterValues (const EditorHarness& harness)
{
    std::map<std::string, float> values;

    for (const auto* id : ParameterIds::all)
        values[id] = harness.parameterValue (id);

    return values;
}
} // namespace

// Every control of the window, by its parameter and the name its menu starts with.
struct ControlCase
{
    const char* name; // for the test's name
    juce::Component& (*control) (DelaySuiteEditor&);
    const char* parameterId;
    const char* header; // the first entry at the defaults
    bool knob;
};

class ControlMenus : public EditorTestWithParam<ControlCase>
{
protected:
    void SetUp() override
    {
        editor().showMenu = [this] (juce::PopupMenu menu, juce::Component& target)
        {
            shownMenus.push_back (std::move (menu));
            shownFor.push_back (&target);
        };
    }

    juce::Component& control() const { return GetParam().control (editor()); }

    std::vector<juce::PopupMenu> shownMenus;
    std::vector<juce::Component*> shownFor;
    HostGestureLog host { processor };
};

TEST_P (ControlMenus, RightClickOpensTheMenuAndChangesNothing)
{
    auto* button = dynamic_cast<juce::Button*> (&control());
    const auto toggledBefore = button != nullptr && button->getToggleState();
    const auto valuesBefore = allParameterValues (*this);

    MouseGestures::rightClick (control());

    EXPECT_TRUE (host.entries.empty()) << testing::PrintToString (host.entries);
    EXPECT_EQ (allParameterValues (*this), valuesBefore);

    if (button != nullptr)
    {
        EXPECT_EQ (button->getToggleState(), toggledBefore);
    }

    ASSERT_EQ (shownMenus.size(), 1u);
    EXPECT_EQ (shownFor[0], &control());

    const auto entries = entriesOf (shownMenus[0]);
    ASSERT_GE (entries.size(), 2u);
    EXPECT_EQ (entries[0].text, GetParam().header);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[1].text, "Reset to default");

    const auto texts = textsOf (shownMenus[0]);
    const auto offersTyping = std::find (texts.begin(), texts.end(), enterValue.toStdString()) != texts.end();
    EXPECT_EQ (offersTyping, GetParam().knob);
}

TEST_P (ControlMenus, ResetToDefaultIsOneGesture)
{
    const auto& spec = parameterTable[parameterIndex (GetParam().parameterId)];
    auto& parameter = this->parameter (GetParam().parameterId);
    // Anywhere but the default: the far end of the range, or the near one for a default there.
    const auto away = spec.defaultValue < spec.maximum ? spec.maximum : spec.minimum;
    setParameter (GetParam().parameterId, away);
    host.entries.clear();

    choose (editor().menuForControl (control()), "Reset to default");

    EXPECT_EQ (host.entries, HostGestureLog::oneGesture (GetParam().parameterId));
    EXPECT_NEAR (parameter.getValue(), parameter.getDefaultValue(), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (
    EveryControl, ControlMenus,
    ::testing::Values (
        ControlCase { "time", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[0]; },
                      ParameterIds::time, "Time: 375 ms", true },
        ControlCase { "repeats", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[1]; },
                      ParameterIds::repeats, "Repeats: 0.520", true },
        ControlCase { "character", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[2]; },
                      ParameterIds::character, "Memory / Tide / Light: 0.550", true },
        ControlCase { "drift", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[3]; },
                      ParameterIds::drift, "Drift: 0.120", true },
        ControlCase { "spread", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[4]; },
                      ParameterIds::spread, "Spread: 0.650", true },
        ControlCase { "mix", [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[5]; },
                      ParameterIds::mix, "Mix: 0.300", true },
        ControlCase { "output", [] (DelaySuiteEditor& e) -> juce::Component& { return e.outputSlider; },
                      ParameterIds::output, "Output: 0.0 dB", true },
        ControlCase { "wispmark", [] (DelaySuiteEditor& e) -> juce::Component& { return e.modeButtons[0]; },
                      ParameterIds::mode, "Mode: Wispmark", false },
        ControlCase { "swellrow", [] (DelaySuiteEditor& e) -> juce::Component& { return e.modeButtons[1]; },
                      ParameterIds::mode, "Mode: Wispmark", false },
        ControlCase { "glimmet", [] (DelaySuiteEditor& e) -> juce::Component& { return e.modeButtons[2]; },
                      ParameterIds::mode, "Mode: Wispmark", false },
        ControlCase { "sync", [] (DelaySuiteEditor& e) -> juce::Component& { return e.syncButton; }, ParameterIds::sync,
                      "Sync: Off", false },
        ControlCase { "age", [] (DelaySuiteEditor& e) -> juce::Component& { return e.ageButton; }, ParameterIds::age,
                      "Age: Off", false },
        ControlCase { "bypass", [] (DelaySuiteEditor& e) -> juce::Component& { return e.bypassButton; },
                      ParameterIds::bypass, "Bypass: Off", false },
        ControlCase { "direction", [] (DelaySuiteEditor& e) -> juce::Component& { return e.directionBox; },
                      ParameterIds::direction, "Direction: Forward", false }),
    [] (const ::testing::TestParamInfo<ControlCase>& caseInfo) { return testNameFrom (caseInfo.param.name); });

// The parameters without a control of their own, in the menus of the sync button and the
// third knob.
struct ChoiceCase
{
    const char* name;
    int mode; // the mode set before the menu opens
    juce::Component& (*control) (DelaySuiteEditor&);
    const char* parameterId; // nullptr: the menu offers no choice in this mode
};

class ChoicesInMenus : public EditorTestWithParam<ChoiceCase>
{
protected:
    HostGestureLog host { processor };
};

TEST_P (ChoicesInMenus, ListTheItemsWithTheCurrentOneTickedAndChooseAsOneGesture)
{
    setParameter (ParameterIds::mode, static_cast<float> (GetParam().mode));
    auto& control = GetParam().control (editor());

    if (GetParam().parameterId == nullptr)
    {
        // Wispmark's knob offers its header, the reset and the typing, nothing to choose.
        EXPECT_EQ (entriesOf (editor().menuForControl (control)).size(), 3u);
        return;
    }

    const auto& spec = parameterTable[parameterIndex (GetParam().parameterId)];
    const auto items = itemTexts (spec.items);
    const auto current = static_cast<int> (spec.items.count) - 2;
    const auto chosen = 1;
    setParameter (GetParam().parameterId, static_cast<float> (current));
    host.entries.clear();

    const auto menu = editor().menuForControl (control);
    const auto entries = entriesOf (menu);
    const auto first =
        std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.text == items[0]; });
    ASSERT_NE (first, entries.end());
    ASSERT_GE (entries.end() - first, static_cast<std::ptrdiff_t> (items.size()));

    // Under a header with the parameter's name.
    EXPECT_TRUE ((first - 1)->header);
    EXPECT_EQ ((first - 1)->text, spec.name);

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (first[(std::ptrdiff_t) i].text, items[i]);
        EXPECT_EQ (first[(std::ptrdiff_t) i].ticked, (int) i == current) << items[i];
    }

    EXPECT_TRUE (host.entries.empty());
    choose (menu, items[chosen]);

    EXPECT_EQ (host.entries, HostGestureLog::oneGesture (GetParam().parameterId));
    EXPECT_EQ (parameterValue (GetParam().parameterId), static_cast<float> (chosen));
}

INSTANTIATE_TEST_SUITE_P (
    ParametersWithoutControls, ChoicesInMenus,
    ::testing::Values (
        ChoiceCase { "DivisionOnSync", 0, [] (DelaySuiteEditor& e) -> juce::Component& { return e.syncButton; },
                     ParameterIds::division },
        ChoiceCase { "NothingOnWispmarkKnob", 0,
                     [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[2]; }, nullptr },
        ChoiceCase { "TideCycleOnSwellrowKnob", 1,
                     [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[2]; }, ParameterIds::rate },
        ChoiceCase { "PatternOnGlimmetKnob", 2,
                     [] (DelaySuiteEditor& e) -> juce::Component& { return e.rotarySliders[2]; },
                     ParameterIds::pattern }),
    [] (const ::testing::TestParamInfo<ChoiceCase>& caseInfo) { return testNameFrom (caseInfo.param.name); });

TEST_F (EditorTest, OtherKnobsOfferNoChoices)
{
    setParameter (ParameterIds::mode, 2.0f);

    for (size_t knob : { 0u, 1u, 3u, 4u, 5u })
        EXPECT_EQ (entriesOf (editor().menuForControl (editor().rotarySliders[knob])).size(), 3u) << knob;

    EXPECT_EQ (entriesOf (editor().menuForControl (editor().outputSlider)).size(), 3u);
}

TEST_F (EditorTest, ManualTempoIsTypedAndSetAsOneGesture)
{
    HostGestureLog host { processor };
    const auto menu = editor().menuForControl (editor().syncButton);
    ASSERT_EQ (textsOf (menu).back(), manualTempo.toStdString());

    choose (menu, manualTempo);
    auto* entry = editor().tempoEntry.get();
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (entry->isVisible());
    EXPECT_EQ (entry->getText(), "120.0");
    EXPECT_TRUE (host.entries.empty());

    entry->setText ("96.5", juce::dontSendNotification);
    entry->onReturnKey();

    EXPECT_FALSE (entry->isVisible());
    EXPECT_EQ (host.entries, HostGestureLog::oneGesture (ParameterIds::tempo));
    EXPECT_NEAR (parameterValue (ParameterIds::tempo), 96.5f, 1.0e-3f);

    // Escape, and a text without a number, leave the tempo alone.
    choose (editor().menuForControl (editor().syncButton), manualTempo);
    EXPECT_EQ (entry->getText(), "96.5");
    entry->setText ("fast", juce::dontSendNotification);
    entry->onReturnKey();
    choose (editor().menuForControl (editor().syncButton), manualTempo);
    entry->onEscapeKey();
    EXPECT_FALSE (entry->isVisible());
    EXPECT_NEAR (parameterValue (ParameterIds::tempo), 96.5f, 1.0e-3f);
}

TEST_F (EditorTest, EnterValueOpensTheKnobsTextBox)
{
    auto& knob = editor().rotarySliders[1];
    juce::Label* textBox = nullptr;

    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            textBox = label;

    ASSERT_NE (textBox, nullptr);
    EXPECT_FALSE (textBox->isBeingEdited());

    choose (editor().menuForControl (knob), enterValue);
    EXPECT_TRUE (textBox->isBeingEdited());

    // The text box holds the keyboard (modally) while it is edited; let go of it.
    knob.hideTextBox (true);
    EXPECT_FALSE (textBox->isBeingEdited());
}

// A host's context for the editor, offering two entries for whichever parameter it is asked about.
class StubHostContext : public juce::AudioProcessorEditorHostContext
{
public:
    class Menu : public juce::HostProvidedContextMenu
    {
    public:
        explicit Menu (int& chosenCount) :
            chosen (chosenCount)
        {
        }

        juce::PopupMenu getEquivalentPopupMenu() const override
        {
            juce::PopupMenu menu;
            menu.addItem ("Show automation", [&count = chosen] { ++count; });
            menu.addItem ("Learn MIDI control", true, true, [] {});
            return menu;
        }

        void showNativeMenu (juce::Point<int>) const override {}

    private:
        int& chosen;
    };

    std::unique_ptr<juce::HostProvidedContextMenu>
        getContextMenuForParameter (const juce::AudioProcessorParameter* parameter) const override
    {
        asked.push_back (parameter);
        return std::make_unique<Menu> (automationChosen);
    }

    mutable std::vector<const juce::AudioProcessorParameter*> asked;
    mutable int automationChosen = 0;
};

TEST_F (EditorTest, HostEntriesFollowOursForTheRightParameter)
{
    StubHostContext host;
    editor().setHostContext (&host);

    const std::vector<std::pair<juce::Component*, const char*>> controls {
        { &editor().rotarySliders[3], ParameterIds::drift },
        { &editor().syncButton, ParameterIds::sync },
        { &editor().modeButtons[1], ParameterIds::mode },
        { &editor().directionBox, ParameterIds::direction },
    };

    for (const auto& [control, id] : controls)
    {
        host.asked.clear();
        const auto menu = editor().menuForControl (*control);

        ASSERT_EQ (host.asked.size(), 1u) << id;
        EXPECT_EQ (host.asked[0], &parameter (id)) << id;

        const auto entries = entriesOf (menu);
        ASSERT_GE (entries.size(), 4u) << id;
        EXPECT_EQ (entries[1].text, "Reset to default") << id;
        EXPECT_EQ (entries[entries.size() - 2].text, "Show automation") << id;
        EXPECT_EQ (entries.back().text, "Learn MIDI control") << id;
        EXPECT_TRUE (entries.back().ticked) << id;
    }

    choose (editor().menuForControl (editor().rotarySliders[0]), "Show automation");
    EXPECT_EQ (host.automationChosen, 1);

    editor().setHostContext (nullptr);
    EXPECT_EQ (textsOf (editor().menuForControl (editor().rotarySliders[0])).size(), 3u);
}

TEST_F (EditorTest, TooltipsNameTheParameterAndItsValueWithItsUnit)
{
    auto& e = editor();
    setParameter (ParameterIds::time, 500.0f);
    setParameter (ParameterIds::output, -6.0f);
    setParameter (ParameterIds::sync, 1.0f);
    setParameter (ParameterIds::mode, 2.0f);
    e.timerCallback();

    const std::vector<std::pair<juce::SettableTooltipClient*, std::string>> expected {
        { &e.rotarySliders[0], "Time: 500 ms\n" }, { &e.rotarySliders[1], "Repeats: 0.520\n" },
        { &e.outputSlider, "Output: -6.0 dB\n" },  { &e.syncButton, "Sync: On\n" },
        { &e.bypassButton, "Bypass: Off\n" },      { &e.directionBox, "Direction: Forward\n" },
        { &e.modeButtons[0], "Mode: Glimmet\n" },
    };

    for (const auto& [client, start] : expected)
        EXPECT_TRUE (client->getTooltip().startsWith (start)) << client->getTooltip();

    EXPECT_TRUE (e.rotarySliders[0].getTooltip().contains ("double-click"));
    EXPECT_TRUE (e.rotarySliders[0].getTooltip().contains ("shift"));
    EXPECT_TRUE (e.rotarySliders[2].getTooltip().contains ("patterns"));
    EXPECT_TRUE (e.syncButton.getTooltip().contains ("division"));
    EXPECT_TRUE (e.modeButtons[0].getTooltip().contains ("click: wispmark"));

    setParameter (ParameterIds::time, 750.0f);
    e.timerCallback();
    EXPECT_TRUE (e.rotarySliders[0].getTooltip().startsWith ("Time: 750 ms\n")) << e.rotarySliders[0].getTooltip();
}
