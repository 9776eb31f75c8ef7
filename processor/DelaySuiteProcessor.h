#pragma once

#include "engine/DelayEngine.h"
#include "engine/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

// The plug-in's audio processor: the parameters and their saved state, the delay engine, and
// the two values the editor shows.
class DelaySuiteProcessor : public juce::AudioProcessor
{
public:
    DelaySuiteProcessor();
    ~DelaySuiteProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // What setStateInformation does, with whether the block was taken (false: nothing changed).
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The parameter snapshot the engine runs on for one block.
    EngineSettings readSettings() const;

    // An amount, in the parameter's own unit, that the engine hears on top of one continuous
    // parameter's value (by the parameter's index) from the next block on, the sum limited to the
    // parameter's range: a host's modulation, which changes neither the parameter nor the saved
    // state. Choices and switches take none. Lock-free, for a format layer on the audio thread.
    void setModulationOffset (int parameterIndex, float offset) noexcept;
    void clearModulationOffsets() noexcept;

    using ModulationOffsets = std::array<std::atomic<float>, parameterCount>;

    juce::AudioProcessorValueTreeState parameterState;

    // Until the first block: the free time's and the manual tempo's defaults.
    std::atomic<float> displayDelayMs { parameterFeeding<&EngineSettings::time>.defaultValue };
    std::atomic<float> displayTempo { parameterFeeding<&EngineSettings::tempo>.defaultValue };
    DelayEngine engine;

    // Each parameter's value holder, in the table's order (engine/ParameterTable.h).
    using RawValues = std::array<std::atomic<float>*, parameterCount>;

private:
    // The value holders and the bypass parameter, found once: a look-up by ID searches the
    // state's table, which every block would otherwise do seventeen times.
    const RawValues rawValues;
    juce::AudioProcessorParameter* const bypassParameter;

    // In the table's order; 0 unless a format layer modulates. Relaxed atomics: a host may send
    // modulation through its flush on the main thread while no block runs.
    ModulationOffsets modulationOffsets;

    // Set by a preparation in an LV2 host, cleared by the next block with frames (see
    // prepareToPlay). Only the host's preparing and processing touch it, never at the same time.
    bool restartOnFirstBlock = false;

    // The tree of the last restored block (its root and every child in order, unknown ones
    // included), which the next save writes again with the parameters' values of the moment.
    // Invalid until a block is restored. Touched only by the state operations, never by audio,
    // each of which holds the lock throughout. It is recursive: a host told of a restored value
    // may ask for the state from inside that call, on the same thread.
    std::recursive_mutex stateOperationsLock;
    juce::ValueTree restoredLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelaySuiteProcessor)
};
