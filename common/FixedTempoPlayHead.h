#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelmsfold
{
/** The play head of a host whose tempo holds until it is changed.

    It reports a transport, playing unless told otherwise, at a position that advance() moves on
    (in samples, and in seconds at the given rate), with the tempo if there is one. With
    setHasPosition (false) it has no position to give at all, as a host without a transport.

    The tempo may be changed from any thread while another one processes. Everything else
    belongs to the thread that processes, or to the time before processing starts.
*/
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (std::optional<double> tempoToReport = {}) { setTempo (tempoToReport); }

    /** The tempo in beats per minute, or none (as is a NaN). Safe from any thread. */
    void setTempo (std::optional<double> tempoToReport) noexcept
    {
        tempo.store (tempoToReport.value_or (noTempo), std::memory_order_relaxed);
    }

    void setPlaying (bool isPlaying) noexcept { playing = isPlaying; }
    void setHasPosition (bool hasPosition) noexcept { positionKnown = hasPosition; }
    void setSampleRate (double rate) noexcept { sampleRate = rate; }
    void advance (int numSamples) noexcept { samplesPlayed += numSamples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! positionKnown)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplesPlayed);
        info.setTimeInSeconds (static_cast<double> (samplesPlayed) / sampleRate);

        if (const auto bpm = tempo.load (std::memory_order_relaxed); ! std::isnan (bpm))
            info.setBpm (bpm);

        return info;
    }

private:
    static constexpr double noTempo = std::numeric_limits<double>::quiet_NaN();

    std::atomic<double> tempo { noTempo };
    bool playing = true;
    bool positionKnown = true;
    double sampleRate = 48000.0;
    std::int64_t samplesPlayed = 0;
};
} // namespace kelmsfold
