#include "bench/EngineBenchCases.h"

#include "bench/BenchSignals.h"
#include "engine/ParameterTable.h"

#include <algorithm>

namespace kelmsfold::bench
{
namespace
{
// A whole number of blocks, so that no block straddles the end of the noise.
constexpr std::size_t noiseFrames = 128 * static_cast<std::size_t> (benchBlockSize);

// Case names use the item texts: "WispmarkForwardAgeOff".
constexpr auto& modeNames = parameterFeeding<&EngineSettings::mode>.items;
constexpr auto& directionNames = parameterFeeding<&EngineSettings::direction>.items;
} // namespace

EngineSettings pluginDefaults() { return settingsAtParameterDefaults(); }

std::vector<EngineBenchCase> engineBenchCases()
{
    std::vector<EngineBenchCase> cases;

    for (int mode = 0; mode < 3; ++mode)
        for (int direction = 0; direction < 3; ++direction)
            for (int age = 0; age < 2; ++age)
            {
                auto s = pluginDefaults();
                s.mode = mode;
                s.direction = direction;
                s.age = age != 0;
                cases.push_back ({ std::string (modeNames.texts[mode]) + directionNames.texts[direction]
                                       + (age ? "AgeOn" : "AgeOff"),
                                   s });
            }

    // The most work a frame can ask for: reverse reads of two lengths, age, Glimmet's gate and
    // tilt, and a trim away from 0 dB.
    auto worst = pluginDefaults();
    worst.mode = 2;
    worst.direction = 1;
    worst.age = true;
    worst.output = -6.0f;
    cases.push_back ({ "WorstCaseCrossfading", worst, false, true });

    cases.push_back ({ "SilenceIn", pluginDefaults(), true, false });
    cases.push_back ({ "SilenceInNoFlush", pluginDefaults(), true, false, false });
    return cases;
}

//==============================================================================
EngineRunner::EngineRunner (const EngineBenchCase& benchCaseToRun) :
    benchCase (benchCaseToRun),
    noiseLeft (makeNoise (noiseFrames, 0x5eed)),
    noiseRight (makeNoise (noiseFrames, 0xbeef))
{
    if (benchCase.silentInput)
    {
        std::fill (noiseLeft.begin(), noiseLeft.end(), 0.0f);
        std::fill (noiseRight.begin(), noiseRight.end(), 0.0f);
    }

    auto settings = benchCase.settings;
    engine.applySettings (settings, 0.0);
    engine.prepare (benchSampleRate);
}

void EngineRunner::run (int blocks)
{
    for (int i = 0; i < blocks; ++i)
        processBlock();
}

void EngineRunner::startBlock()
{
    auto settings = benchCase.settings;

    // Each block a new time, so that a new cross-fade starts as soon as the last one ends.
    if (benchCase.timeChangesEveryBlock)
        settings.time = 300.0f + 3.0f * static_cast<float> (block % 60);

    engine.applySettings (settings, 0.0);

    const auto start = (block * benchBlockSize) % noiseFrames;
    std::copy_n (noiseLeft.begin() + static_cast<std::ptrdiff_t> (start), benchBlockSize, left.begin());
    std::copy_n (noiseRight.begin() + static_cast<std::ptrdiff_t> (start), benchBlockSize, right.begin());
    ++block;
}
} // namespace kelmsfold::bench
