#include "engine/ParameterTable.h"
#include "processor/DelaySuiteProcessor.h"

namespace
{
// Every parameter carries version hint 1 and the framework's default attributes, so the host
// sees the framework's own texts and parsing. The unit stays out: the texts carry none.
juce::ParameterID idFor (const ParameterSpec& spec) { return juce::ParameterID { spec.id, 1 }; }

juce::StringArray itemsOf (const ParameterSpec& spec)
{
    return juce::StringArray (spec.items.texts, static_cast<int> (spec.items.count));
}

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterSpec& spec)
{
    if (spec.kind == ParameterKind::choice)
        return std::make_unique<juce::AudioParameterChoice> (idFor (spec), spec.name, itemsOf (spec),
                                                             static_cast<int> (spec.defaultValue));

    if (spec.kind == ParameterKind::toggle)
        return std::make_unique<juce::AudioParameterBool> (idFor (spec), spec.name, spec.defaultValue > 0.5f);

    const juce::NormalisableRange<float> range (spec.minimum, spec.maximum, spec.step, spec.skew);
    return std::make_unique<juce::AudioParameterFloat> (idFor (spec), spec.name, range, spec.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout DelaySuiteProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
        layout.add (createParameter (spec));

    return layout;
}
