#include "processor/DelaySuiteProcessor.h"

#include "editor/DelaySuiteEditor.h"
#include "processor/ParameterIds.h"
#include "processor/Programs.h"

#include <array>
#include <cmath>
#include <functional>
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
    clearModulationOffsets();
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

// A continuous value with its modulation, within the parameter's range. Without modulation the
// value goes through untouched, so a block is bit for bit what it was before modulation existed.
template <std::size_t row>
float modulated (float value, float offset) noexcept
{
    if (std::equal_to<float>() (offset, 0.0f))
        return value;

    return juce::jlimit (parameterTable[row].minimum, parameterTable[row].maximum, value + offset);
}

// One parameter's value into the field it feeds: a choice's index truncated, a toggle on above
// one half. The row is known while compiling, so neither a look-up nor a branch is left.
template <std::size_t row>
void readField (EngineSettings& settings, const std::atomic<float>* rawValue,
                const std::atomic<float>& modulation) noexcept
{
    constexpr auto kind = parameterTable[row].kind;
    const auto value = rawValue->load();

    if constexpr (kind == ParameterKind::continuous)
        settings.*parameterTable[row].number = modulated<row> (value, modulation.load (std::memory_order_relaxed));
    else if constexpr (kind == ParameterKind::choice)
        settings.*parameterTable[row].index = truncateToIndex (value);
    else
        settings.*parameterTable[row].flag = value > 0.5f;
}

template <std::size_t... rows>
void readFields (EngineSettings& settings, const DelaySuiteProcessor::RawValues& rawValues,
                 const DelaySuiteProcessor::ModulationOffsets& offsets, std::index_sequence<rows...>) noexcept
{
    (readField<rows> (settings, rawValues[rows], offsets[rows]), ...);
}
} // namespace

EngineSettings DelaySuiteProcessor::readSettings() const
{
    EngineSettings settings;
    readFields (settings, rawValues, modulationOffsets, std::make_index_sequence<parameterCount> {});
    return settings;
}

void DelaySuiteProcessor::setModulationOffset (int parameterIndex, float offset) noexcept
{
    if (parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= parameterCount
        || parameterTable[static_cast<std::size_t> (parameterIndex)].kind != ParameterKind::continuous)
        return;

    // A non-finite amount would reach the engine as a non-finite value: it counts as none.
    modulationOffsets[static_cast<std::size_t> (parameterIndex)].store (std::isfinite (offset) ? offset : 0.0f,
                                                                        std::memory_order_relaxed);
}

void DelaySuiteProcessor::clearModulationOffsets() noexcept
{
    for (auto& offset : modulationOffsets)
        offset.store (0.0f, std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DelaySuiteProcessor(); }
