#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace kelmsfold::host
{
// Loads the first audio-effect class of a VST3 bundle, as a DAW does when it scans the bundle and
// inserts the plug-in. Call it on the message thread. On failure returns nullptr and sets error.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

// Every class that the bundle offers, as a host's scan lists them.
juce::OwnedArray<juce::PluginDescription> scanVst3 (const juce::File& bundle);

// A play head that reports a fixed tempo, or none, and a running transport position.
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (std::optional<double> tempoToReport = {}) :
        tempo (tempoToReport)
    {
    }

    void setTempo (std::optional<double> tempoToReport) { tempo = tempoToReport; }
    void setSampleRate (double rate) { sampleRate = rate; }
    void advance (int numSamples) { position += numSamples; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<double> tempo;
    double sampleRate = 48000.0;
    juce::int64 position = 0;
};
} // namespace kelmsfold::host
