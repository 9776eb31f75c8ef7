#pragma once

#include "EngineSettings.h"
#include "EngineState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** The stereo delay that runs on the audio thread.

    prepare() sizes the two delay lines and resets everything, applySettings() takes one
    block's settings, processSample() runs one stereo frame and processBlock() many. Its
    state is an EngineState that only the engine writes; state() shows it. The per-sample
    operations that a frame strings together are private; tests drive them one by one
    through DelayEngineProbe (tests/engine/DelayEngineProbe.h).

    Nothing but prepare() obtains storage; nothing here locks, logs or waits.

    Precision matters here: sample values, gains and smoothed controls are float; the
    sample rate, delay lengths, read distances, phases, the cross-fade position and the
    output gain are double. The casts in the implementation are deliberate, and so is the
    operand order, since float arithmetic is not associative.
*/
class DelayEngine : private EngineState
{
public:
    //==============================================================================
    /** Clamps the rate to 8000 ... 192000 Hz, sizes and clears both lines, sets every
        smoothed control onto its target and restarts all clocks. Uses the settings that
        the last applySettings() left.
    */
    void prepare (double hostSampleRate);

    /** What prepare() leaves, for the settings that the last applySettings() left, without
        clearing the lines again: every smoothed control onto its target and every clock
        restarted. Only for an engine that has run no frame since prepare(), whose lines are
        still clear; it then stands exactly as if those settings had been in force at prepare().
    */
    void restartOnSettings() noexcept;

    /** Sanitises the caller's record in place, copies it into `settings` and works out
        the tempo in use, the delay time, the tone coefficient and the clocks' steps. A
        hostBpm of 0 means the host gave no tempo.
    */
    void applySettings (EngineSettings& newSettings, double hostBpm) noexcept;

    /** One stereo frame. Before the first prepare() this only guards the input and
        hands it back.
    */
    void processSample (std::array<float, 2>& output, float inputLeft, float inputRight) noexcept;

    /** numFrames stereo frames in place, bit for bit what processSample() gives frame by
        frame; the work that only the block's settings decide is done once for the block.
    */
    void processBlock (float* left, float* right, int numFrames) noexcept;

    /** What the engine holds now, to read. */
    const EngineState& state() const noexcept { return *this; }

private:
    friend class DelayEngineProbe;

    static constexpr double twoPi = 6.283185307179586;

    //==============================================================================
    // Values that a frame needs and only prepare() and applySettings() change (the clocks'
    // steps and the output gain's target), or only a change of read length (the period
    // phases' steps). They are worked out where their inputs change, never per frame.

    struct ClockIncrements
    {
        double tide = 0.0; // tide phase per frame
        double drift = 0.0; // drift phase per frame
        double wobble = 0.0; // wobble phase per frame
        double crossfade = 0.0; // cross-fade position per frame
        double step = 0.0; // step accumulator per frame
    };

    struct PeriodIncrements
    {
        double active = 0.0; // periodPhase per frame
        double pending = 0.0; // pendingPeriodPhase per frame
    };

    ClockIncrements clockIncrements;
    PeriodIncrements periodIncrements;
    double outputGainTarget = 1.0;

    ClockIncrements workOutClockIncrements() const noexcept;
    PeriodIncrements workOutPeriodIncrements() const noexcept;
    double workOutOutputGainTarget() const noexcept;

    /** One 25 ms smoothing step of a control toward its target, landing exactly on the
        target once it is closer than 0.0001.
    */
    void smoothControl (float& control, float target) noexcept;

    //==============================================================================
    // Clocks and read position

    /** Starts and advances the 35 ms cross-fade that follows a change of delay time. */
    void updateCrossfade (const ClockIncrements& increments) noexcept;

    /** Moves the drift and wobble phases on to those worked out ahead; returns the read
        offset in samples.
    */
    double advanceModulation() noexcept;
    double modulationOffset (std::optional<double> driftSine, std::optional<double> wobbleSine) const noexcept;

    /** The next frame's modulation phases and, where their controls may be above 0, their
        sines, worked out ahead: by prepare() for the first frame, then by each frame while
        its reads are under way. Their steps depend on the rate alone.
    */
    struct ModulationAhead
    {
        double driftPhase = 0.0;
        double wobblePhase = 0.0;
        std::optional<double> driftSine;
        std::optional<double> wobbleSine;
    };

    void prepareNextModulation (const ClockIncrements& increments) noexcept;
    ModulationAhead modulationAhead;

    void advanceTide (const ClockIncrements& increments) noexcept;
    void advanceStep (const ClockIncrements& increments) noexcept;

    /** Moves both period phases on by one sample of their read lengths. */
    void advancePeriodPhases (const PeriodIncrements& increments) noexcept;

    //==============================================================================
    // Mode shaping

    float gateTarget() const noexcept;
    float reverseTarget() const noexcept;
    float wetGain() const noexcept;
    float tiltTarget() const noexcept;

    /** Tilt and width of the heard wet signal. */
    std::array<float, 2> placeWet (float leftTap, float rightTap, float wetGainValue) const noexcept;

    //==============================================================================
    // Read side: the window weights of a reverse read depend only on the phase, so the two
    // channels share them.

    /** Linear-interpolated read `distance` samples behind writeIndex (0 left, 1 right). */
    float readDelay (int channel, double distance) const noexcept;

    /** Forward read blended by reverseAmount with two windowed reverse reads. */
    float readTap (int channel, double length, double phase, double offset, float reverseAmount) const noexcept;

    /** Left and right taps, the left read at -offset and the right at +offset. */
    std::array<float, 2> readTapPair (double offset) const noexcept;

    struct ReverseWindows
    {
        double otherPhase;
        float otherWeight;
        float weight;
    };

    static ReverseWindows reverseWindows (double phase) noexcept;
    float readLine (const std::vector<float>& line, double distance) const noexcept;
    float readWindowedTap (const std::vector<float>& line, double length, double phase, const ReverseWindows& windows,
                           double offset, float reverseAmount) const noexcept;

    //==============================================================================
    // Write side: blend and drive of the colour stage are the same for both channels.

    struct ColourShape
    {
        float blend;
        float drive;
        float age;
        bool quantise;
    };

    ColourShape colourShape() const noexcept;
    float colourWith (const ColourShape& shape, float sample, int channel) noexcept;

    /** Cross-feeds the coloured repeats, adds the input, soft-clips, writes both lines
        and moves writeIndex on.
    */
    void writeFeedback (float colouredLeft, float colouredRight, float inputLeft, float inputRight) noexcept;

    //==============================================================================
    // Frames and blocks

    /** What holds for a whole block. The increments and the gain target depend on the settings
        and the rate alone. Two more things can be known for a block, each on its own:
        - the ten controls whose targets come from the settings sit on them (they stay there
          until the settings change, between blocks), which fixes the colour shape;
        - no cross-fade runs or can start, which fixes the read lengths and the period increments.
    */
    struct BlockPlan
    {
        ClockIncrements increments;
        double gainTarget = 1.0;
        bool controlsSettled = false;
        bool crossfadeIdle = false;
        ColourShape shape {}; // only when controlsSettled
        PeriodIncrements period {}; // only when crossfadeIdle
    };

    BlockPlan planBlock() noexcept;
    bool settingsControlsOnTargets() const noexcept;
    void smoothSettingsControls() noexcept;

    /** One prepared frame, leaving out what the plan has settled. */
    template <bool controlsSettled, bool crossfadeIdle>
    void processFrame (std::array<float, 2>& output, float inL, float inR, const BlockPlan& plan) noexcept;

    template <bool controlsSettled, bool crossfadeIdle>
    void processFrames (float* left, float* right, int numFrames, const BlockPlan& plan) noexcept;
};
