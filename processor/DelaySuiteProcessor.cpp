#include "processor/DelaySuiteProcessor.h"

#include "editor/DelaySuiteEditor.h"
#include "processor/ParameterIds.h"

#include <array>
#include <cmath>

DelaySuiteProcessor::DelaySuiteProcessor() :
    juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameterState (*this, nullptr, "MORVELS", createParameterLayout())
{
}

DelaySuiteProcessor::~DelaySuiteProcessor() = default;

const juce::String DelaySuiteProcessor::getName() const { return "KelmsfoldDelays"; }

void DelaySuiteProcessor::prepareToPlay (double sampleRate, int)
{
    auto settings = readSettings();
    engine.applySettings (settings, 0.0);
    engine.prepare (sampleRate);
}

void DelaySuiteProcessor::releaseResources()
{
    // The engine keeps its lines: a later prepareToPlay reuses them.
}

void DelaySuiteProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    midiMessages.clear();

    double hostBpm = 0.0;

    if (auto* hostPlayHead = getPlayHead())
        if (auto position = hostPlayHead->getPosition())
            if (auto bpm = position->getBpm())
                hostBpm = *bpm;

    auto settings = readSettings();
    const auto manualTempo = settings.tempo;
    engine.applySettings (settings, hostBpm);

    displayTempo.store (hostBpm > 0.0 ? static_cast<float> (hostBpm) : manualTempo);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // A host may hand over a buffer without channels; there is nothing to process then.
    if (numChannels > 0)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        std::array<float, 2> output {};

        for (int i = 0; i < numSamples; ++i)
        {
            engine.processSample (output, left[i], right != nullptr ? right[i] : left[i]);

            if (right == nullptr)
            {
                left[i] = (output[0] + output[1]) * 0.5f;
            }
            else
            {
                left[i] = output[0];
                right[i] = output[1];
            }
        }
    }

    displayDelayMs.store (static_cast<float> (engine.delayTimeMs));
}

double DelaySuiteProcessor::getTailLengthSeconds() const { return 30.0; }

bool DelaySuiteProcessor::acceptsMidi() const { return false; }

bool DelaySuiteProcessor::producesMidi() const { return false; }

bool DelaySuiteProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* DelaySuiteProcessor::getBypassParameter() const
{
    return parameterState.getParameter (ParameterIds::bypass);
}

juce::AudioProcessorEditor* DelaySuiteProcessor::createEditor() { return new DelaySuiteEditor (*this); }

bool DelaySuiteProcessor::hasEditor() const { return true; }

int DelaySuiteProcessor::getNumPrograms() { return 1; }

int DelaySuiteProcessor::getCurrentProgram() { return 0; }

void DelaySuiteProcessor::setCurrentProgram (int) {}

const juce::String DelaySuiteProcessor::getProgramName (int) { return {}; }

void DelaySuiteProcessor::changeProgramName (int, const juce::String&) {}

bool DelaySuiteProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A layout without an input or output bus yields an empty set here, which is refused below.
    const auto mainInput = layouts.getMainInputChannelSet();
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainInput != mainOutput)
        return false;

    return mainOutput == juce::AudioChannelSet::stereo() || mainOutput == juce::AudioChannelSet::mono();
}

namespace
{
// Truncates toward zero like a plain cast, but without the cast's undefined behaviour for NaN
// and values beyond the integer range: NaN gives 0, the rest saturates.
int32_t truncateToIndex (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    constexpr auto limit = 2147483520.0f; // the largest float below 2^31
    return static_cast<int32_t> (juce::jlimit (-limit, limit, value));
}
} // namespace

EngineSettings DelaySuiteProcessor::readSettings() const
{
    const auto load = [this] (const char* id) { return parameterState.getRawParameterValue (id)->load(); };
    const auto index = [&load] (const char* id) { return truncateToIndex (load (id)); };
    const auto isOn = [&load] (const char* id) { return load (id) > 0.5f; };

    EngineSettings settings;
    settings.mode = index (ParameterIds::mode);
    settings.time = load (ParameterIds::time);
    settings.repeats = load (ParameterIds::repeats);
    settings.character = load (ParameterIds::character);
    settings.drift = load (ParameterIds::drift);
    settings.spread = load (ParameterIds::spread);
    settings.mix = load (ParameterIds::mix);
    settings.sync = isOn (ParameterIds::sync);
    settings.division = index (ParameterIds::division);
    settings.direction = index (ParameterIds::direction);
    settings.age = isOn (ParameterIds::age);
    settings.pattern = index (ParameterIds::pattern);
    settings.rate = index (ParameterIds::rate);
    settings.output = load (ParameterIds::output);
    settings.tempo = load (ParameterIds::tempo);
    settings.bypass = isOn (ParameterIds::bypass);
    return settings;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DelaySuiteProcessor(); }
