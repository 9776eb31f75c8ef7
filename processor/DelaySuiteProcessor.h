#pragma once

#include "engine/DelayEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

    juce::AudioProcessorValueTreeState parameterState;
    std::atomic<float> displayDelayMs { 375.0f };
    std::atomic<float> displayTempo { 120.0f };
    DelayEngine engine;

private:
    // Each parameter's value holder and the bypass parameter, found once: a look-up by ID
    // searches the state's table, which every block would otherwise do seventeen times.
    struct RawValues
    {
        std::atomic<float>* mode;
        std::atomic<float>* time;
        std::atomic<float>* repeats;
        std::atomic<float>* character;
        std::atomic<float>* drift;
        std::atomic<float>* spread;
        std::atomic<float>* mix;
        std::atomic<float>* sync;
        std::atomic<float>* division;
        std::atomic<float>* direction;
        std::atomic<float>* age;
        std::atomic<float>* pattern;
        std::atomic<float>* rate;
        std::atomic<float>* output;
        std::atomic<float>* tempo;
        std::atomic<float>* bypass;
    };

    const RawValues rawValues;
    juce::AudioProcessorParameter* const bypassParameter;

    // The tree of the last restored block (its root and every child in order, unknown ones
    // included), which the next save writes again with the parameters' values of the moment.
    // Invalid until a block is restored. Touched only by the state operations, never by audio.
    std::mutex restoredLayoutLock;
    juce::ValueTree restoredLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelaySuiteProcessor)
};
