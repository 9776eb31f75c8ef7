#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

// What a listening host hears from the processor, in order: "begin time", "set time",
// "end time" (parameter IDs, values left out; the tests read values from the parameters).
class HostGestureLog : private juce::AudioProcessorListener
{
public:
    explicit HostGestureLog (juce::AudioProcessor& processorToWatch) :
        processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostGestureLog() override { processor.removeListener (this); }

    std::vector<std::string> entries;

    static std::vector<std::string> oneGesture (const std::string& parameterId)
    {
        return { "begin " + parameterId, "set " + parameterId, "end " + parameterId };
    }

private:
    std::string idOf (int parameterIndex) const
    {
        const auto* parameter =
            dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[parameterIndex]);
        return parameter == nullptr ? std::to_string (parameterIndex) : parameter->paramID.toStdString();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        entries.push_back ("set " + idOf (parameterIndex));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        entries.push_back ("begin " + idOf (parameterIndex));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        entries.push_back ("end " + idOf (parameterIndex));
    }

    juce::AudioProcessor& processor;
};
