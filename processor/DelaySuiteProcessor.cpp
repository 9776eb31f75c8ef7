#include "processor/DelaySuiteProcessor.h"

#include "editor/DelaySuiteEditor.h"
#include "processor/ParameterIds.h"
#include "processor/Programs.h"

#include <array>
#include <cmath>
#include <utility>

namespace
{
DelaySuiteProcessor::RawValues rawValuesOf (juce::AudioProcessorValueTreeState& parameters)
{
    DelaySuiteProcessor::RawValues values {};

    for (std::size_t row = 0; row < parameterCount; ++row)
        values[row] = parameters.getRawParameterValue (parameterTable[row].id);

    return values;
}
} // namespace

DelaySuiteProcessor::DelaySuiteProcessor() :
    juce::AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameterState (*this, nullptr, "MORVELS", createParameterLayout()),
    rawValues (rawValuesOf (parameterState)),
    bypassParameter (parameterState.getParameter (ParameterIds::bypass))
{
}

DelaySuiteProcessor::~DelaySuiteProcessor() = default;

const juce::String DelaySuiteProcessor::getName() const { return "KelmsfoldDelays"; }

void DelaySuiteProcessor::prepareToPlay (double sampleRate, int)
{
    auto settings = readSettings();
    engine.applySettings (settings, 0.0);
    engine.prepare (sampleRate);

    // JUCE's LV2 wrapper prepares as the host instantiates the plug-in, before the host restores
    // a session or hands over its values, where VST3 hosts restore first. Values that change
    // before the first block then count as in force at the preparation, so a session starts on
    // its own values in every format instead of gliding there from the defaults.
    restartOnFirstBlock = wrapperType == wrapperType_LV2;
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

    // The first block with frames after a preparation in an LV2 host (see prepareToPlay): the
    // engine starts again as a preparation on these values would have started it.
    if (restartOnFirstBlock && buffer.getNumSamples() > 0)
    {
        restartOnFirstBlock = false;
        auto settingsAtStart = settings;
        engine.applySettings (settingsAtStart, 0.0);
        engine.restartOnSettings();
    }

    const auto manualTempo = settings.tempo;
    engine.applySettings (settings, hostBpm);

    displayTempo.store (hostBpm > 0.0 ? static_cast<float> (hostBpm) : manualTempo);

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // A host may hand over a buffer without channels; there is nothing to process then.
    if (numChannels > 0)
    {
        auto* left = buffer.getWritePointer (0);

        if (numChannels > 1)
        {
            engine.processBlock (left, buffer.getWritePointer (1), numSamples);
        }
        else
        {
            // Mono: the one channel feeds both sides and takes the mean of the two outputs.
            std::array<float, 2> output {};

            for (int i = 0; i < numSamples; ++i)
            {
                engine.processSample (output, left[i], left[i]);
                left[i] = (output[0] + output[1]) * 0.5f;
            }
        }
    }

    displayDelayMs.store (static_cast<float> (engine.state().delayTimeMs));
}

double DelaySuiteProcessor::getTailLengthSeconds() const { return 30.0; }

bool DelaySuiteProcessor::acceptsMidi() const { return false; }

bool DelaySuiteProcessor::producesMidi() const { return false; }

bool DelaySuiteProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* DelaySuiteProcessor::getBypassParameter() const { return bypassParameter; }

juce::AudioProcessorEditor* DelaySuiteProcessor::createEditor() { return new DelaySuiteEditor (*this); }

bool DelaySuiteProcessor::hasEditor() const { return true; }

int DelaySuiteProcessor::getNumPrograms() { return Programs::count; }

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

// One parameter's value into the field it feeds: a choice's index truncated, a toggle on above
// one half. The row is known while compiling, so neither a look-up nor a branch is left.
template <std::size_t row>
void readField (EngineSettings& settings, const std::atomic<float>* rawValue) noexcept
{
    constexpr auto kind = parameterTable[row].kind;
    const auto value = rawValue->load();

    if constexpr (kind == ParameterKind::continuous)
        settings.*parameterTable[row].number = value;
    else if constexpr (kind == ParameterKind::choice)
        settings.*parameterTable[row].index = truncateToIndex (value);
    else
        settings.*parameterTable[row].flag = value > 0.5f;
}

template <std::size_t... rows>
void readFields (EngineSettings& settings, const DelaySuiteProcessor::RawValues& rawValues,
                 std::index_sequence<rows...>) noexcept
{
    (readField<rows> (settings, rawValues[rows]), ...);
}
} // namespace

EngineSettings DelaySuiteProcessor::readSettings() const
{
    EngineSettings settings;
    readFields (settings, rawValues, std::make_index_sequence<parameterCount> {});
    return settings;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DelaySuiteProcessor(); }
