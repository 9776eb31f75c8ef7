#pragma once

#include "engine/DelayEngine.h"

#include <array>

/** The engine's test seam: its state to set up and read, and the per-sample operations a
    frame strings together, to drive one at a time.

    The operations work from the state as it is, so a test may set a field and then run one:
    the steps that the engine itself works out only in prepare() and applySettings() are
    worked out again here for each call.
*/
class DelayEngineProbe
{
public:
    explicit DelayEngineProbe (DelayEngine& engineToProbe) noexcept :
        engine (engineToProbe)
    {
    }

    EngineState& state() const noexcept { return engine; }

    void smoothControl (float& control, float target) const noexcept { engine.smoothControl (control, target); }

    // Clocks and read position
    void updateCrossfade() const noexcept { engine.updateCrossfade (engine.workOutClockIncrements()); }
    void advanceTide() const noexcept { engine.advanceTide (engine.workOutClockIncrements()); }
    void advanceStep() const noexcept { engine.advanceStep (engine.workOutClockIncrements()); }
    void advancePeriodPhases() const noexcept { engine.advancePeriodPhases (engine.workOutPeriodIncrements()); }

    double advanceModulation() const noexcept
    {
        engine.prepareNextModulation (engine.workOutClockIncrements());
        return engine.advanceModulation();
    }

    // Mode shaping
    float gateTarget() const noexcept { return engine.gateTarget(); }
    float reverseTarget() const noexcept { return engine.reverseTarget(); }
    float wetGain() const noexcept { return engine.wetGain(); }
    float tiltTarget() const noexcept { return engine.tiltTarget(); }

    std::array<float, 2> placeWet (float leftTap, float rightTap, float wetGainValue) const noexcept
    {
        return engine.placeWet (leftTap, rightTap, wetGainValue);
    }

    // Read side
    float readDelay (int channel, double distance) const noexcept { return engine.readDelay (channel, distance); }

    float readTap (int channel, double length, double phase, double offset, float reverseAmount) const noexcept
    {
        return engine.readTap (channel, length, phase, offset, reverseAmount);
    }

    std::array<float, 2> readTapPair (double offset) const noexcept { return engine.readTapPair (offset); }

    // Write side
    float colourRepeat (float sample, int channel) const noexcept
    {
        return engine.colourWith (engine.colourShape(), sample, channel);
    }

    void writeFeedback (float colouredLeft, float colouredRight, float inputLeft, float inputRight) const noexcept
    {
        engine.writeFeedback (colouredLeft, colouredRight, inputLeft, inputRight);
    }

private:
    DelayEngine& engine;
};
