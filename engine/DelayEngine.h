#pragma once

#include "EngineSettings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

/** The stereo delay that runs on the audio thread.

    prepare() sizes the two delay lines and resets everything, applySettings() takes one
    block's settings, processSample() runs one stereo frame. The per-sample operations
    that processSample() strings together are public so that they can be driven one by
    one, and so is all state: this is a plain class with value members.

    Nothing but prepare() obtains storage; nothing here locks, logs or waits.

    Precision matters here: sample values, gains and smoothed controls are float; the
    sample rate, delay lengths, read distances, phases, the cross-fade position and the
    output gain are double. The casts in the implementation are deliberate, and so is the
    operand order, since float arithmetic is not associative.
*/
class DelayEngine
{
public:
    //==============================================================================
    /** Clamps the rate to 8000 ... 192000 Hz, sizes and clears both lines, sets every
        smoothed control onto its target and restarts all clocks. Uses the settings that
        the last applySettings() left.
    */
    void prepare (double hostSampleRate);

    /** Sanitises the caller's record in place, copies it into `settings` and works out
        the tempo in use, the delay time and the tone coefficient. A hostBpm of 0 means
        the host gave no tempo.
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

    /** One 25 ms smoothing step of a control toward its target, landing exactly on the
        target once it is closer than 0.0001.
    */
    void smoothControl (float& control, float target) noexcept;

    //==============================================================================
    // Read side

    /** Linear-interpolated read `distance` samples behind writeIndex (0 left, 1 right). */
    float readDelay (int channel, double distance) const noexcept;

    /** Forward read blended by reverseAmount with two windowed reverse reads. */
    float readTap (int channel, double length, double phase, double offset, float reverseAmount) const noexcept;

    /** Starts and advances the 35 ms cross-fade that follows a change of delay time. */
    void updateCrossfade() noexcept;

    /** Advances the drift and wobble phases; returns the read offset in samples. */
    double advanceModulation() noexcept;

    /** Left and right taps, the left read at -offset and the right at +offset. */
    std::array<float, 2> readTapPair (double offset) const noexcept;

    /** Moves both period phases on by one sample of their read lengths. */
    void advancePeriodPhases() noexcept;

    //==============================================================================
    // Write side

    /** The colour stage of one channel's repeat inside the feedback loop. */
    float colourRepeat (float sample, int channel) noexcept;

    /** Cross-feeds the coloured repeats, adds the input, soft-clips, writes both lines
        and moves writeIndex on.
    */
    void writeFeedback (float colouredLeft, float colouredRight, float inputLeft, float inputRight) noexcept;

    //==============================================================================
    // Clocks and mode shaping

    void advanceTide() noexcept;
    void advanceStep() noexcept;
    float gateTarget() const noexcept;
    float reverseTarget() const noexcept;
    float wetGain() const noexcept;
    float tiltTarget() const noexcept;

    /** Tilt and width of the heard wet signal. */
    std::array<float, 2> placeWet (float leftTap, float rightTap, float wetGainValue) const noexcept;

    //==============================================================================
    // Delay lines and position
    std::vector<float> delayBufferLeft;
    std::vector<float> delayBufferRight;
    uint64_t writeIndex = 0;

    // Timing and read position
    double sampleRate = 48000.0;
    double delaySamples = 18000.0;
    double pendingDelaySamples = 18000.0;
    double crossfadePosition = 1.0;
    double tidePhase = 0.0;
    double stepAccumulator = 0.0;
    double driftPhase = 0.0;
    double wobblePhase = 0.0;
    double periodPhase = 0.0;
    double pendingPeriodPhase = 0.0;

    // Smoothed controls
    float smoothedRepeats = 0.52f;
    float smoothedCharacter = 0.55f;
    float smoothedDrift = 0.12f;
    float smoothedSpread = 0.65f;
    float smoothedMix = 0.3f;
    float smoothedActive = 1.0f;
    float smoothedAge = 0.0f;
    float smoothedReverse = 0.0f;
    float smoothedPatternGain = 1.0f;
    float smoothedTilt = 0.0f;
    double smoothedOutputGain = 1.0;

    // Per-channel filter memories, 0 left and 1 right
    float toneState[2] { 0.0f, 0.0f };
    float dcBlockerInput[2] { 0.0f, 0.0f };
    float dcBlockerOutput[2] { 0.0f, 0.0f };

    // Mode and pattern
    float modeWeights[3] { 1.0f, 0.0f, 0.0f };
    int32_t stepIndex = 0;

    // Settings, derived values, coefficients and flag
    EngineSettings settings;
    double tempoInUse = 90.0;
    double delayTimeMs = 375.0;
    float smoothingCoefficient = 0.0f;
    float toneCoefficient = 0.3f;
    bool prepared = false;

private:
    static constexpr double twoPi = 6.283185307179586;

    //==============================================================================
    // Values that processSample would otherwise work out again in every frame although their
    // inputs change at block boundaries at most. Each is recomputed, from the same expression,
    // whenever one of its inputs differs from the last time; NaN keys force the first time.

    struct ClockIncrements
    {
        double sampleRate = std::numeric_limits<double>::quiet_NaN();
        double tempoInUse = 0.0;
        double delayTimeMs = 0.0;
        int32_t rate = 0;

        double tide = 0.0; // tide phase per frame
        double drift = 0.0; // drift phase per frame
        double wobble = 0.0; // wobble phase per frame
        double crossfade = 0.0; // cross-fade position per frame
        double step = 0.0; // step accumulator per frame
    };

    struct PeriodIncrements
    {
        double delaySamples = std::numeric_limits<double>::quiet_NaN();
        double pendingDelaySamples = 0.0;

        double active = 0.0; // periodPhase per frame
        double pending = 0.0; // pendingPeriodPhase per frame
    };

    struct OutputGain
    {
        float output = std::numeric_limits<float>::quiet_NaN();
        bool bypass = false;
        double target = 1.0;
    };

    const ClockIncrements& clockIncrements() noexcept;

    // The clock operations with the frame's increments, looked up once per frame.
    void updateCrossfade (const ClockIncrements& increments) noexcept;
    double advanceModulation (const ClockIncrements& increments) noexcept;
    double modulationOffset (std::optional<double> driftSine, std::optional<double> wobbleSine) const noexcept;

    // The next frame's modulation phases and sines, worked out ahead; used only while the
    // phases and increments are still those they were worked out from.
    struct ModulationAhead
    {
        double fromDriftPhase = std::numeric_limits<double>::quiet_NaN();
        double fromWobblePhase = 0.0;
        double driftIncrement = 0.0;
        double wobbleIncrement = 0.0;
        double driftPhase = 0.0;
        double wobblePhase = 0.0;
        std::optional<double> driftSine;
        std::optional<double> wobbleSine;
    };

    void prepareNextModulation (const ClockIncrements& increments) noexcept;
    ModulationAhead modulationAhead;
    void advanceTide (const ClockIncrements& increments) noexcept;
    void advanceStep (const ClockIncrements& increments) noexcept;
    const PeriodIncrements& periodIncrements() noexcept;
    void advancePeriodPhases (const PeriodIncrements& increments) noexcept;
    double outputGainTarget() const noexcept;
    double currentOutputGainTarget() noexcept;

    ClockIncrements clockIncrementsMemo;
    PeriodIncrements periodIncrementsMemo;
    OutputGain outputGainMemo;

    //==============================================================================
    // Read side: the window weights of a reverse read depend only on the phase, so the two
    // channels share them.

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
