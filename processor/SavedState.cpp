#include "processor/DelaySuiteProcessor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
const juce::Identifier paramType { "PARAM" };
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
    if (data == nullptr || sizeInBytes <= 8)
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

// The framework resets a parameter to its default when the restored tree has no value for it,
// and takes a value of "nan" as it stands, out of every range. A block that says nothing usable
// about a parameter (an element without a value or with one that is not a number, or no element
// at all, as in a partial preset) leaves it as it is, so such parameters get their current value
// written in. Infinities stay: the framework pulls them to the ends of the range.
void fillMissingValues (juce::ValueTree& restored, juce::AudioProcessorValueTreeState& parameters,
                        const juce::Array<juce::AudioProcessorParameter*>& all)
{
    const auto currentValue = [&parameters] (const juce::String& id)
    { return parameters.getRawParameterValue (id)->load(); };

    juce::StringArray named;

    for (auto child : restored)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();

        if (parameters.getParameter (id) == nullptr)
            continue;

        named.addIfNotAlreadyThere (id);

        if (! child.hasProperty (valueProperty) || std::isnan (static_cast<double> (child.getProperty (valueProperty))))
            child.setProperty (valueProperty, currentValue (id), nullptr);
    }

    juce::StringArray unnamed;

    for (auto* parameter : all)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (! named.contains (withId->paramID))
                unnamed.add (withId->paramID);

    // In ID order, as the framework appends the elements it adds itself.
    unnamed.sort (false);

    for (const auto& id : unnamed)
        restored.appendChild (juce::ValueTree (paramType, { { idProperty, id }, { valueProperty, currentValue (id) } }),
                              nullptr);
}
} // namespace

void DelaySuiteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameterState.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DelaySuiteProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! textIsSafeToRead (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (restored);
    fillMissingValues (restored, parameterState, getParameters());

    // A tree that would not read back once saved (odd names the XML writer passes through
    // unchecked) would turn the next save into a state no later restore accepts: refuse it.
    if (! readsBackOnceSaved (restored))
        return;

    parameterState.replaceState (restored);
}
