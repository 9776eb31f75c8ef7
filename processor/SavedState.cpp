#include "processor/DelaySuiteProcessor.h"

#include "processor/SavedValueText.h"
#include "processor/StateTextCheck.h"
#include "processor/StateTextReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The framework's XML reader keeps an attribute that is written twice, and the value tree takes
// both: a parameter then reads the first while a save writes the last, so a restored project would
// not save what it restored. Only the first of each is kept, everywhere in the tree. The walk is
// a loop over a list of trees still to do rather than a recursion, and a repeat is found through
// a hash set of the element's names, in time that grows with their number, not its square.
void keepFirstOfRepeatedProperties (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> toDo { root };
    std::unordered_set<juce::String> names;

    while (! toDo.empty())
    {
        auto tree = toDo.back();
        toDo.pop_back();

        names.clear();
        bool anyRepeated = false;

        for (int i = 0; i < tree.getNumProperties() && ! anyRepeated; ++i)
            anyRepeated = ! names.insert (tree.getPropertyName (i).toString()).second;

        // The tree gives a value only by its name (the first of that name), and each look-up
        // searches the element's attributes: a cost the limit on attributes per element bounds.
        if (anyRepeated)
        {
            juce::NamedValueSet firstOfEach;

            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);

                if (! firstOfEach.contains (name))
                    firstOfEach.set (name, tree.getProperty (name));
            }

            tree.removeAllProperties (nullptr);

            for (const auto& property : firstOfEach)
                tree.setProperty (property.name, property.value, nullptr);
        }

        for (const auto& child : tree)
            toDo.push_back (child);
    }
}

bool namesParameter (const juce::ValueTree& child, juce::AudioProcessorValueTreeState& parameters)
{
    return parameters.getParameter (child.getProperty (idProperty).toString()) != nullptr;
}

// The longest value text of each parameter, by ID. Every instance has the same parameters (the
// processor's createParameterLayout), so the first restore works them out for all.
const std::unordered_map<juce::String, int>& longestValueTexts (juce::AudioProcessorValueTreeState& parameters)
{
    static const auto longest = [&parameters]
    {
        std::unordered_map<juce::String, int> byId;

        for (auto* parameter : parameters.processor.getParameters())
            if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
                byId[ranged->paramID] = longestSavedValueText (*ranged);

        return byId;
    }();

    return longest;
}

// The bytes that the values of the moment leave free for later ones: for each element naming a
// parameter, how much shorter its value's text is than the longest the parameter can have. The
// texts are numbers, written as they are, one byte a character.
int roomForValues (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    const auto& longest = longestValueTexts (parameters);
    int room = 0;

    for (const auto& child : tree)
    {
        const auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr)
            continue;

        const auto found = longest.find (parameter->paramID);
        const auto longestText = found != longest.end() ? found->second : longestSavedDoubleText;
        room += longestText - child.getProperty (valueProperty).toString().length();
    }

    return room;
}

// Whether the tree, written as a save writes it, is a block that a restore takes again as the
// same tree, with every value of a parameter written at its longest: so whatever the values are
// when it is saved, by this instance or by a new one, the save is taken again.
bool saveIsTakenAgain (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    // Read only if the check takes it within the room for values.
    const auto maxBytes = StateTextLimits::maxBlockBytes - roomForValues (tree, parameters);
    const auto reread = readStateText (block.getData(), static_cast<int> (block.getSize()), maxBytes);
    // Both sides as the text made them: the framework compares a number with a text by writing
    // the number out, an allocation inside a call that may not throw, where running out of memory
    // would end the host.
    return reread != nullptr && juce::ValueTree::fromXml (*reread).isEquivalentTo (juce::ValueTree::fromXml (*xml));
}

// Whether a decimal number too large or too small for a double ("1e400", "-2.5e-999") is too
// large rather than too small: its leading digit's power of ten, plus the exponent, is above
// zero. The text is one that from_chars has already read as a number.
bool overflows (std::string_view text)
{
    const auto exponentAt = text.find_first_of ("eE");
    const auto mantissa = text.substr (0, exponentAt);
    const auto point = std::min (mantissa.find ('.'), mantissa.size());
    const auto leading = mantissa.find_first_of ("123456789");

    if (leading == std::string_view::npos)
        return false; // all zeros

    // The power of ten of the leading digit: its distance from the point.
    const auto leadingPower =
        leading < point ? static_cast<long long> (point - leading - 1) : -static_cast<long long> (leading - point);
    long long exponent = 0;

    if (exponentAt != std::string_view::npos)
    {
        auto digits = text.substr (exponentAt + 1);
        const bool negative = ! digits.empty() && digits.front() == '-';

        if (! digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix (1);

        // An exponent too long for a 64-bit number decides by its sign alone.
        if (std::from_chars (digits.data(), digits.data() + digits.size(), exponent).ec != std::errc())
            return ! negative;

        exponent = negative ? -exponent : exponent;
    }

    return leadingPower + exponent > 0;
}

// A parameter's value as a saved state gives it: the whole text must read as a number, as the
// framework writes them ("375.0", "0.550000011920929", "1e-05"), or as an infinity. A number
// beyond a double's range counts as the infinity of its sign, one too close to zero as zero, so
// "1e400" goes to the end of the range as "inf" and "1e300" do. Anything else ("abc", "700abc",
// "nan", an empty text) says nothing usable about the parameter.
std::optional<double> numberIn (const juce::var& value)
{
    auto text = value.toString().trim().toStdString();

    if (! text.empty() && text.front() == '+')
        text.erase (0, 1);

    double number = 0.0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars (text.data(), end, number);

    if (next != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;

    if (error == std::errc::result_out_of_range)
    {
        const bool negative = text.front() == '-';
        const auto magnitude = overflows (negative ? std::string_view (text).substr (1) : std::string_view (text))
            ? std::numeric_limits<double>::infinity()
            : 0.0;
        return negative ? -magnitude : magnitude;
    }

    if (std::isnan (number))
        return std::nullopt;

    return number;
}

// The tree a save writes: the restored layout (its root, every child in its order, unknown ones
// included) with each child that names a parameter given that parameter's value of the moment,
// then an element for each parameter that the layout does not name, in ID order, as the
// framework appends them.
juce::ValueTree mergedWithValues (const juce::ValueTree& layout, const juce::ValueTree& current,
                                  juce::AudioProcessorValueTreeState& parameters)
{
    auto merged = layout.createCopy();
    juce::StringArray named;

    for (auto child : merged)
    {
        if (! namesParameter (child, parameters))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        child.setProperty (valueProperty, current.getChildWithProperty (idProperty, id).getProperty (valueProperty),
                           nullptr);
        named.addIfNotAlreadyThere (id);
    }

    for (const auto& child : current)
        if (! named.contains (child.getProperty (idProperty).toString()))
            merged.appendChild (child.createCopy(), nullptr);

    return merged;
}

// What a restored tree asks of each parameter, child by child: the last child that names a
// parameter decides, whatever its type; one without a number in "value" keeps the parameter as
// it is. Only parameters with a decided value appear.
std::map<juce::String, double> valuesDecidedBy (const juce::ValueTree& restored,
                                                juce::AudioProcessorValueTreeState& parameters)
{
    std::map<juce::String, double> decided;

    for (const auto& child : restored)
    {
        if (! namesParameter (child, parameters))
            continue;

        const auto id = child.getProperty (idProperty).toString();

        if (const auto number = numberIn (child.getProperty (valueProperty)))
            decided[id] = *number;
        else
            decided.erase (id);
    }

    return decided;
}

// Moves a parameter to a restored value, pulled into its range and onto its steps, and tells the
// host only when that changes it.
void setRestoredValue (juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    const auto inRange =
        static_cast<float> (std::clamp (value, static_cast<double> (range.start), static_cast<double> (range.end)));
    const auto normalised = parameter.convertTo0to1 (range.snapToLegalValue (inRange));

    if (! std::equal_to<float>() (normalised, parameter.getValue())) // exact: only a change tells the host
        parameter.setValueNotifyingHost (normalised);
}
} // namespace

// A save and a restore each hold one lock from start to end, so a save sees a restore's layout
// and its values together, never the new layout with the values from before it.
void DelaySuiteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::scoped_lock lock (stateOperationsLock);
    auto state = parameterState.copyState();

    if (restoredLayout.isValid())
        state = mergedWithValues (restoredLayout, state, parameterState);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// A host calls this through a C interface that no exception may cross: one thrown here ends the
// host. The restore changes nothing until every step that can fail has been taken, so whatever
// stopped it (memory running out, say), the project stays as it was.
void DelaySuiteProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (...)
    {
        // Refused, as a block that cannot be read is.
    }
}

// The parameters are set one by one rather than by replacing the holder's tree: the framework's
// replacement sets every parameter from the new tree, so one that the block does not name would
// be reset to its default (or, filled in beforehand, to a value that automation may have moved
// on from while the block was being read), and the host would be told each time. Here only the
// parameters that the block gives a value are touched, each at most once; the block's layout is
// kept beside the holder's tree for the next save.
bool DelaySuiteProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A host that passes no data with a size has nothing to restore. Text that the framework's
    // XML reader cannot read safely and quickly is refused before it gets there (readStateText
    // checks it first).
    if (data == nullptr)
        return false;

    const std::scoped_lock lock (stateOperationsLock);
    const auto xml = readStateText (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return false;

    auto restored = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (restored);

    // A block is refused whole when the save that follows it would not be taken again as the
    // same tree: a project must reopen as it was saved. The save writes every quote, '<', '>' and
    // character outside ASCII as a reference (up to six times as long), adds an element for each
    // parameter the block leaves out, and writes some names that the reader takes unchecked into
    // something else (an element name spelt with an overlong UTF-8 sequence, say).
    if (! saveIsTakenAgain (mergedWithValues (restored, parameterState.copyState(), parameterState), parameterState))
        return false;

    // The last step that allocates: from here on nothing can fail half-way.
    const auto decided = valuesDecidedBy (restored, parameterState);
    restoredLayout = restored;

    for (const auto& [id, value] : decided)
        setRestoredValue (*parameterState.getParameter (id), value);

    return true;
}
