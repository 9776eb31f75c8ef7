#pragma once

#include "DelayEngineProbe.h"
#include "engine/DelayEngine.h"
#include "engine/ParameterTable.h"

#include <array>
#include <cmath>
#include <vector>

namespace engine_test
{
constexpr double twoPi = 6.283185307179586;

/** The engine's state, to set up and read. */
inline EngineState& stateOf (DelayEngine& engine) { return DelayEngineProbe (engine).state(); }
inline const EngineState& stateOf (const DelayEngine& engine) { return engine.state(); }

/** The engine's per-sample operations, one at a time. */
inline DelayEngineProbe probe (DelayEngine& engine) { return DelayEngineProbe (engine); }

/** Settings under which a heard echo is the raw tap: Wispmark at character 0 (no
    darkening), no feedback, no drift or age, forward, full width, wet only, 0 dB,
    free time of 100 ms. Mode, age, direction, sync, output and bypass are at the
    parameters' defaults.
*/
inline EngineSettings plainSettings()
{
    auto s = settingsAtParameterDefaults();
    s.time = 100.0f;
    s.repeats = 0.0f;
    s.character = 0.0f;
    s.drift = 0.0f;
    s.spread = 1.0f;
    s.mix = 1.0f;
    return s;
}

/** The order the plug-in uses: settings, preparation, then the settings of the first
    block, which work the tone coefficient out for the prepared rate.
*/
inline void prepareWith (DelayEngine& engine, EngineSettings settings, double sampleRate, double hostBpm = 0.0)
{
    auto firstBlock = settings;
    engine.applySettings (settings, 0.0);
    engine.prepare (sampleRate);
    engine.applySettings (firstBlock, hostBpm);
}

inline void apply (DelayEngine& engine, EngineSettings settings, double hostBpm = 0.0)
{
    engine.applySettings (settings, hostBpm);
}

inline std::array<float, 2> process (DelayEngine& engine, float left, float right)
{
    std::array<float, 2> out { -123.0f, -123.0f };
    engine.processSample (out, left, right);
    return out;
}

/** Runs frames of silence and returns the left outputs. */
inline std::vector<float> processSilence (DelayEngine& engine, int frames)
{
    std::vector<float> left;
    left.reserve (static_cast<std::size_t> (frames));

    for (int i = 0; i < frames; ++i)
        left.push_back (process (engine, 0.0f, 0.0f)[0]);

    return left;
}

/** A repeatable, non-trivial test signal within +-0.9. */
inline float testSignal (int frame, int channel)
{
    return static_cast<float> (0.9 * std::sin (0.0123 * frame + 1.7 * channel) * std::cos (0.00071 * frame));
}
} // namespace engine_test
