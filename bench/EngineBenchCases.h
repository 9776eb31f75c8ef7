#pragma once

#include "engine/DelayEngine.h"

#include <array>
#include <string>
#include <vector>

namespace kelmsfold::bench
{
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;

/** One row of the engine table: settings held for the whole run, the kind of input, and
    whether the delay time moves every block (which keeps a cross-fade running in every frame).
*/
struct EngineBenchCase
{
    std::string name;
    EngineSettings settings;
    bool silentInput = false;
    bool timeChangesEveryBlock = false;

    // The processor flushes denormals in every block; a row without it shows what the engine
    // costs where nobody does.
    bool flushDenormals = true;
};

/** The plug-in's parameter defaults, as the processor reads them into a record. */
EngineSettings pluginDefaults();

/** Every mode, direction and age setting at the defaults, the worst case and silence in. */
std::vector<EngineBenchCase> engineBenchCases();

/** Drives an engine the way the processor does: the block's settings applied once, then one
    processSample per frame, the outputs written back over the input block.
*/
class EngineRunner
{
public:
    explicit EngineRunner (const EngineBenchCase& benchCase);

    /** Runs one block frame by frame; afterFrame(engine) is called after every frame. */
    template <typename AfterFrame>
    void processBlock (AfterFrame&& afterFrame)
    {
        startBlock();

        for (int i = 0; i < benchBlockSize; ++i)
        {
            engine.processSample (frameOutput, left[i], right[i]);
            left[i] = frameOutput[0];
            right[i] = frameOutput[1];
            afterFrame (engine);
        }
    }

    /** Runs one block through the engine's own block loop, as the processor does. */
    void processBlock()
    {
        startBlock();
        engine.processBlock (left.data(), right.data(), benchBlockSize);
    }

    void run (int blocks);

    const float* blockLeft() const noexcept { return left.data(); }
    const float* blockRight() const noexcept { return right.data(); }

    DelayEngine engine;

private:
    void startBlock();

    EngineBenchCase benchCase;
    std::vector<float> noiseLeft, noiseRight;
    std::array<float, benchBlockSize> left {}, right {};
    std::array<float, 2> frameOutput {};
    std::size_t block = 0;
};

/** Blocks of audio run after preparation and before timing: the lines are full and every
    control has landed.
*/
constexpr int warmUpBlocks = static_cast<int> (6.0 * benchSampleRate) / benchBlockSize;
} // namespace kelmsfold::bench
