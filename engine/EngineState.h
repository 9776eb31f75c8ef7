#pragma once

#include "EngineSettings.h"

#include <cstdint>
#include <vector>

/** Everything the delay engine remembers from one frame to the next, as a plain record.

    The engine alone writes it (DelayEngine inherits it privately); callers read it through
    DelayEngine::state(). Sample values, gains and smoothed controls are float; the sample
    rate, delay lengths, read distances, phases, the cross-fade position and the output gain
    are double.
*/
struct EngineState
{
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
};
