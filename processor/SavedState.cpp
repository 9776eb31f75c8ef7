#include "processor/DelaySuiteProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace
{
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The framework's XML reader is given only text that it can read to the end:
//  - it takes the block's text for UTF-8 without looking, and walks past the end of text that
//    is not valid UTF-8;
//  - it loops for ever on a processing instruction followed by text inside an element
//    ("<?x?>text"). A saved state holds no processing instruction but the XML declaration it
//    starts with.
// A project damaged on disk can hold any bytes; such text is refused before the reader sees it.
bool textIsSafeToRead (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // no text to read; getXmlFromBinary refuses the block itself

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return true; // refused by getXmlFromBinary as well

    const auto* text = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, length);

    if (! juce::CharPointer_UTF8::isValidString (text, numBytes))
        return false;

    // The reader stops at the first zero byte.
    const std::string_view readable (text, static_cast<size_t> (std::find (text, text + numBytes, '\0') - text));
    const auto declaration = readable.find ("<?");

    if (declaration == std::string_view::npos)
        return true;

    const bool atTheStart = readable.find_first_not_of (" \t\r\n") == declaration;
    return atTheStart && readable.find ("<?", declaration + 2) == std::string_view::npos;
}

// The framework's XML reader keeps an attribute that is written twice, and the value tree takes
// both: a parameter then reads the first while a save writes the last, so a restored project would
// not save what it restored. Only the first of each is kept, everywhere in the tree.
void keepFirstOfRepeatedProperties (juce::ValueTree tree)
{
    juce::NamedValueSet firstOfEach;
    bool anyRepeated = false;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (firstOfEach.contains (name))
            anyRepeated = true;
        else
            firstOfEach.set (name, tree.getProperty (name));
    }

    if (anyRepeated)
    {
        tree.removeAllProperties (nullptr);

        for (const auto& property : firstOfEach)
            tree.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);
}

// Whether the tree, written as the next save writes it, reads back as the same tree.
bool readsBackOnceSaved (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    const auto reread = juce::parseXML (xml->toString (juce::XmlElement::TextFormat().singleLine()));
    return reread != nullptr && juce::ValueTree::fromXml (*reread).isEquivalentTo (tree);
}

// A parameter's value as a saved state gives it: the whole text must read as a number, as the
// framework writes them ("375.0", "0.550000011920929", "1e-05"), or as an infinity. Anything
// else ("abc", "700abc", "nan", an empty text) says nothing usable about the parameter.
std::optional<double> numberIn (const juce::var& value)
{
    auto text = value.toString().trim().toStdString();

    if (! text.empty() && text.front() == '+')
        text.erase (0, 1);

    double number = 0.0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars (text.data(), end, number);

    if (error != std::errc() || next != end || std::isnan (number))
        return std::nullopt;

    return number;
}

bool namesParameter (const juce::ValueTree& child, juce::AudioProcessorValueTreeState& parameters)
{
    return parameters.getParameter (child.getProperty (idProperty).toString()) != nullptr;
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

void DelaySuiteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameterState.copyState();

    {
        const std::scoped_lock lock (restoredLayoutLock);

        if (restoredLayout.isValid())
            state = mergedWithValues (restoredLayout, state, parameterState);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DelaySuiteProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

// The parameters are set one by one rather than by replacing the holder's tree: the framework's
// replacement sets every parameter from the new tree, so one that the block does not name would
// be reset to its default (or, filled in beforehand, to a value that automation may have moved
// on from while the block was being read), and the host would be told each time. Here only the
// parameters that the block gives a value are touched, each at most once; the block's layout is
// kept beside the holder's tree for the next save.
bool DelaySuiteProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A host that passes no data with a size has nothing to restore.
    if (data == nullptr || ! textIsSafeToRead (data, sizeInBytes))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return false;

    auto restored = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (restored);

    // A block is refused whole when its tree, written as the next save would write it, does not
    // read back as the same tree: the reader takes some names that its writer then writes
    // unchecked into something else (an element name spelt with an overlong UTF-8 sequence,
    // say), and such a save would be a state that no later restore accepts.
    if (! readsBackOnceSaved (mergedWithValues (restored, parameterState.copyState(), parameterState)))
        return false;

    {
        const std::scoped_lock lock (restoredLayoutLock);
        restoredLayout = restored;
    }

    for (const auto& [id, value] : valuesDecidedBy (restored, parameterState))
        setRestoredValue (*parameterState.getParameter (id), value);

    return true;
}
