#include "DelayEngine.h"
#include "ParameterTable.h"
#include "common/FloatBits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>

namespace
{
// Non-finite means all exponent bits set: infinities and NaNs.
float sanitise (float value, float replacement, float lowest, float highest) noexcept
{
    if (! std::isfinite (value))
        value = replacement;

    return std::clamp (value, lowest, highest);
}

// A float field made finite and brought into its parameter's range.
template <auto field>
void sanitiseField (EngineSettings& record, float replacement) noexcept
{
    constexpr auto& parameter = parameterFeeding<field>;
    record.*field = sanitise (record.*field, replacement, parameter.minimum, parameter.maximum);
}

// A choice's field brought onto one of its items.
template <auto field>
void clampIndex (EngineSettings& record) noexcept
{
    constexpr auto lastIndex = lastIndexOf (parameterFeeding<field>);
    record.*field = std::clamp (record.*field, int32_t { 0 }, lastIndex);
}

template <auto field>
constexpr bool hasRange (double lowest, double highest) noexcept
{
    return std::equal_to<double> {}(parameterFeeding<field>.minimum, lowest)
        && std::equal_to<double> {}(parameterFeeding<field>.maximum, highest);
}

// Input samples: non-finite becomes silence, then anything past +-8 is limited.
float guardSample (float sample) noexcept
{
    if (! std::isfinite (sample))
        sample = 0.0f;

    return std::clamp (sample, -8.0f, 8.0f);
}

float flag (bool isSet) noexcept { return isSet ? 1.0f : 0.0f; }

// Beats per tide cycle, by the "rate" choice.
constexpr double tideBeats[5] { 1.0, 2.0, 4.0, 8.0, 16.0 };

static_assert (std::size (tideBeats) == parameterFeeding<&EngineSettings::rate>.items.count,
               "a tide length for every rate item");
static_assert (
    std::extent_v<decltype (EngineState::modeWeights)> == parameterFeeding<&EngineSettings::mode>.items.count,
    "a weight for every mode");
static_assert (hasRange<&EngineSettings::time> (40.0, 2000.0), "applySettings clamps a free time to its range");
static_assert (hasRange<&EngineSettings::tempo> (30.0, 300.0), "applySettings uses host tempi in its range");
} // namespace

// The frame runs a few dozen small operations from all the engine's files (which share one
// translation unit); inlining all of them lets the compiler keep the frame's state in registers.
#if defined(__GNUC__)
# define KELMSFOLD_INLINE_EVERY_CALL [[gnu::flatten]]
#else
# define KELMSFOLD_INLINE_EVERY_CALL
#endif

//==============================================================================
void DelayEngine::prepare (double hostSampleRate)
{
    // Written so that a NaN rate also lands on the lower bound instead of reaching the
    // line size as garbage.
    sampleRate = hostSampleRate >= 8000.0 ? (hostSampleRate <= 192000.0 ? hostSampleRate : 192000.0) : 8000.0;

    // Ten seconds plus eight samples. assign() keeps the storage of a line that
    // already has room, so a smaller rate after a larger one allocates nothing.
    const auto length = static_cast<std::size_t> (sampleRate * 10.0) + 8;
    delayBufferLeft.assign (length, 0.0f);
    delayBufferRight.assign (length, 0.0f);

    smoothingCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * 0.025)));
    prepared = true;

    restartOnSettings();
}

void DelayEngine::restartOnSettings() noexcept
{
    // Start on the right length with no cross-fade.
    delaySamples = delayTimeMs * 0.001 * sampleRate;
    pendingDelaySamples = delaySamples;
    crossfadePosition = 1.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        toneState[channel] = 0.0f;
        dcBlockerInput[channel] = 0.0f;
        dcBlockerOutput[channel] = 0.0f;
    }

    // Every smoothed control sits on its target, so nothing glides after a preparation.
    smoothedMix = settings.mix;
    smoothedRepeats = settings.repeats;
    smoothedCharacter = settings.character;
    smoothedDrift = settings.drift;
    smoothedSpread = settings.spread;
    smoothedActive = flag (! settings.bypass);
    smoothedAge = flag (settings.age);
    smoothedReverse = flag (settings.direction == 1);
    clockIncrements = workOutClockIncrements();
    periodIncrements = workOutPeriodIncrements();
    outputGainTarget = workOutOutputGainTarget();
    smoothedOutputGain = outputGainTarget;
    smoothedPatternGain = 1.0f;
    smoothedTilt = 0.0f;

    writeIndex = 0;
    tidePhase = 0.0;
    stepAccumulator = 0.0;
    driftPhase = 0.0;
    wobblePhase = 0.0;
    periodPhase = 0.0;
    pendingPeriodPhase = 0.0;
    stepIndex = 0;

    modeWeights[0] = 0.0f;
    modeWeights[1] = 0.0f;
    modeWeights[2] = 0.0f;
    modeWeights[std::clamp (settings.mode, 0, 2)] = 1.0f; // applySettings has clamped it already

    prepareNextModulation (clockIncrements);
}

//==============================================================================
void DelayEngine::applySettings (EngineSettings& newSettings, double hostBpm) noexcept
{
    auto& s = newSettings;

    // Every field into its parameter's range (engine/ParameterTable.h); a non-finite value
    // becomes the engine's own replacement first.
    clampIndex<&EngineSettings::mode> (s);
    sanitiseField<&EngineSettings::time> (s, 375.0f);
    sanitiseField<&EngineSettings::repeats> (s, 0.0f);
    sanitiseField<&EngineSettings::character> (s, 0.0f);
    sanitiseField<&EngineSettings::drift> (s, 0.0f);
    sanitiseField<&EngineSettings::spread> (s, 0.0f);
    sanitiseField<&EngineSettings::mix> (s, 0.0f);
    sanitiseField<&EngineSettings::output> (s, 0.0f);
    sanitiseField<&EngineSettings::tempo> (s, 90.0f);
    clampIndex<&EngineSettings::direction> (s);
    clampIndex<&EngineSettings::pattern> (s);
    clampIndex<&EngineSettings::rate> (s);
    clampIndex<&EngineSettings::division> (s);

    settings = s;

    // A host tempo outside 30 ... 300 BPM is ignored, not clamped.
    const bool hostTempoUsable = std::isfinite (hostBpm) && hostBpm >= 30.0 && hostBpm <= 300.0;
    tempoInUse = hostTempoUsable ? hostBpm : static_cast<double> (settings.tempo);

    if (settings.sync)
        delayTimeMs = std::clamp (60000.0 / tempoInUse * divisionBeats[static_cast<std::size_t> (settings.division)],
                                  20.0, 4000.0);
    else
        delayTimeMs = std::clamp (static_cast<double> (settings.time), 40.0, 2000.0);

    // Corner from 8400 Hz at character 0 down to 900 Hz at character 1, worked out in
    // float; the coefficient itself in double.
    const float cutoff = (1.0f - settings.character) * 7500.0f + 900.0f;
    toneCoefficient =
        static_cast<float> (1.0 - std::exp ((static_cast<double> (cutoff) * -6.283185307179586) / sampleRate));

    clockIncrements = workOutClockIncrements();
    outputGainTarget = workOutOutputGainTarget();
}

//==============================================================================
void DelayEngine::smoothControl (float& control, float target) noexcept
{
    // A control that has landed stays bit for bit where it is, which the step below would
    // also do; most controls rest on their targets most of the time.
    uint32_t controlBits, targetBits;
    std::memcpy (&controlBits, &control, sizeof (controlBits));
    std::memcpy (&targetBits, &target, sizeof (targetBits));

    if (controlBits == targetBits)
        return;

    // The threshold is compared in float, like the control itself.
    if (std::abs (target - control) < 0.0001f)
        control = target;
    else
        control = control + (target - control) * smoothingCoefficient;
}

double DelayEngine::workOutOutputGainTarget() const noexcept
{
    if (settings.bypass)
        return 1.0;

    // Within 0.00001 dB of 0 the gain is exactly unity, so 0 dB never colours the dry path.
    if (std::abs (settings.output) < 0.00001f)
        return 1.0;

    return std::pow (10.0, static_cast<double> (settings.output) / 20.0);
}

DelayEngine::ClockIncrements DelayEngine::workOutClockIncrements() const noexcept
{
    ClockIncrements increments;
    increments.tide = tempoInUse / 60.0 / (sampleRate * tideBeats[settings.rate]);
    increments.drift = 0.17 / sampleRate;
    increments.wobble = 5.7 / sampleRate;
    increments.crossfade = 1.0 / (sampleRate * 0.035);
    increments.step = 1.0 / std::max (delayTimeMs * 0.001 * sampleRate, 1.0);
    return increments;
}

DelayEngine::PeriodIncrements DelayEngine::workOutPeriodIncrements() const noexcept
{
    return { 1.0 / std::max (delaySamples, 1.0), 1.0 / std::max (pendingDelaySamples, 1.0) };
}

//==============================================================================
void DelayEngine::smoothSettingsControls() noexcept
{
    smoothControl (smoothedRepeats, settings.repeats);
    smoothControl (smoothedCharacter, settings.character);
    smoothControl (smoothedDrift, settings.drift);
    smoothControl (smoothedSpread, settings.spread);
    smoothControl (smoothedMix, settings.mix);
    smoothControl (smoothedActive, flag (! settings.bypass));
    smoothControl (smoothedAge, flag (settings.age));
    smoothControl (modeWeights[0], flag (settings.mode == 0));
    smoothControl (modeWeights[1], flag (settings.mode == 1));
    smoothControl (modeWeights[2], flag (settings.mode == 2));
}

bool DelayEngine::settingsControlsOnTargets() const noexcept
{
    // Bit for bit, as smoothControl() compares: a control that sits on its target stays there
    // until the settings change, which happens between blocks only.
    const auto on = [] (float control, float target) { return sameBits (control, target); };

    return on (smoothedRepeats, settings.repeats) && on (smoothedCharacter, settings.character)
        && on (smoothedDrift, settings.drift) && on (smoothedSpread, settings.spread) && on (smoothedMix, settings.mix)
        && on (smoothedActive, flag (! settings.bypass)) && on (smoothedAge, flag (settings.age))
        && on (modeWeights[0], flag (settings.mode == 0)) && on (modeWeights[1], flag (settings.mode == 1))
        && on (modeWeights[2], flag (settings.mode == 2));
}

DelayEngine::BlockPlan DelayEngine::planBlock() noexcept
{
    BlockPlan plan;
    plan.increments = clockIncrements;
    plan.gainTarget = outputGainTarget;

    plan.controlsSettled = settingsControlsOnTargets();

    if (plan.controlsSettled)
        plan.shape = colourShape();

    // As updateCrossfade() decides: with no fade running, one starts only on a new target, and the
    // target is the block's.
    plan.crossfadeIdle =
        crossfadePosition >= 1.0 && ! (std::abs (delayTimeMs * 0.001 * sampleRate - delaySamples) > 0.5);

    if (plan.crossfadeIdle)
        plan.period = periodIncrements;

    return plan;
}

template <bool controlsSettled, bool crossfadeIdle>
inline void DelayEngine::processFrame (std::array<float, 2>& output, float inL, float inR,
                                       const BlockPlan& plan) noexcept
{
    const auto& increments = plan.increments;

    if constexpr (! controlsSettled)
        smoothSettingsControls();

    if constexpr (! crossfadeIdle)
        updateCrossfade (increments);

    // The reads come as early as what they depend on allows. The maths calls that do not
    // depend on the taps (the next frame's modulation, the tide, the period phases) follow
    // them and run while the taps are fetched. Every value is still worked out from the
    // same inputs as when the operations run in the order of their descriptions.
    advanceStep (increments);
    smoothControl (smoothedReverse, reverseTarget());

    const double offset = advanceModulation();
    const auto taps = readTapPair (offset);
    prepareNextModulation (increments);
    advanceTide (increments);
    smoothControl (smoothedPatternGain, gateTarget());

    advancePeriodPhases (crossfadeIdle ? plan.period : periodIncrements);

    const float gain = wetGain();

    // The feedback path is coloured; the heard wet signal below uses the raw taps.
    const auto shape = controlsSettled ? plan.shape : colourShape();
    const float colouredLeft = colourWith (shape, taps[0], 0);
    const float colouredRight = colourWith (shape, taps[1], 1);
    writeFeedback (colouredLeft, colouredRight, inL, inR);

    smoothControl (smoothedTilt, tiltTarget());
    const auto wet = placeWet (taps[0], taps[1], gain);

    // The double gain glides without a snap.
    smoothedOutputGain =
        smoothedOutputGain + (plan.gainTarget - smoothedOutputGain) * static_cast<double> (smoothingCoefficient);

    const float wetAmount = smoothedActive * smoothedMix;
    const float mixedLeft = (1.0f - wetAmount) * inL + wetAmount * wet[0];
    const float mixedRight = (1.0f - wetAmount) * inR + wetAmount * wet[1];

    output[0] = static_cast<float> (static_cast<double> (mixedLeft) * smoothedOutputGain);
    output[1] = static_cast<float> (static_cast<double> (mixedRight) * smoothedOutputGain);
}

template <bool controlsSettled, bool crossfadeIdle>
inline void DelayEngine::processFrames (float* left, float* right, int numFrames, const BlockPlan& plan) noexcept
{
    std::array<float, 2> output {};

    for (int i = 0; i < numFrames; ++i)
    {
        processFrame<controlsSettled, crossfadeIdle> (output, guardSample (left[i]), guardSample (right[i]), plan);
        left[i] = output[0];
        right[i] = output[1];
    }
}

KELMSFOLD_INLINE_EVERY_CALL void DelayEngine::processSample (std::array<float, 2>& output, float inputLeft,
                                                             float inputRight) noexcept
{
    const float inL = guardSample (inputLeft);
    const float inR = guardSample (inputRight);

    if (! prepared)
    {
        output[0] = inL;
        output[1] = inR;
        return;
    }

    BlockPlan plan;
    plan.increments = clockIncrements;
    plan.gainTarget = outputGainTarget;
    processFrame<false, false> (output, inL, inR, plan);
}

KELMSFOLD_INLINE_EVERY_CALL void DelayEngine::processBlock (float* left, float* right, int numFrames) noexcept
{
    if (! prepared)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            left[i] = guardSample (left[i]);
            right[i] = guardSample (right[i]);
        }

        return;
    }

    const auto plan = planBlock();

    if (plan.controlsSettled && plan.crossfadeIdle)
        processFrames<true, true> (left, right, numFrames, plan);
    else if (plan.controlsSettled)
        processFrames<true, false> (left, right, numFrames, plan);
    else if (plan.crossfadeIdle)
        processFrames<false, true> (left, right, numFrames, plan);
    else
        processFrames<false, false> (left, right, numFrames, plan);
}
