#include "processor/DelaySuiteProcessor.h"

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The framework resets a parameter to its default when the restored tree has no value for it.
// A block that says nothing about a parameter (an element without a value, or none at all, as in
// a partial preset) leaves it as it is, so such parameters get their current value written in.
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

        if (! child.hasProperty (valueProperty))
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
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    fillMissingValues (restored, parameterState, getParameters());
    parameterState.replaceState (restored);
}
