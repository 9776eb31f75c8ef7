#pragma once

#include <array>
#include <cstdint>

/** One block's parameter values, one field per parameter, in the parameter's own unit.

    Choices are indexes, switches are bools, everything else is a float. The default
    member values are only what the engine holds before it is first given real settings;
    every block overwrites all sixteen fields. They are the parameters' defaults except for
    sync and tempo: engine/ParameterTable.h names each as its row's engineConstruction and
    checks them all while compiling.
*/
struct EngineSettings
{
    int32_t mode = 0; // 0 Wispmark, 1 Swellrow, 2 Glimmet
    float time = 375.0f; // free delay time, ms
    float repeats = 0.52f; // feedback amount, 0 ... 0.9
    float character = 0.55f; // per-mode depth, 0 ... 1
    float drift = 0.12f; // 0 ... 1
    float spread = 0.65f; // 0 ... 1
    float mix = 0.3f; // wet amount, 0 ... 1
    bool sync = true; // delay time from tempo and division
    int32_t division = 6; // index into divisionBeats
    int32_t direction = 0; // 0 Forward, 1 Reverse, 2 Alternating
    bool age = false;
    int32_t pattern = 0; // Glimmet gate pattern, 0 ... 3
    int32_t rate = 2; // tide cycle choice, 0 ... 4
    float tempo = 90.0f; // manual tempo, BPM
    float output = 0.0f; // output trim, dB
    bool bypass = false;
};

/** Length in beats (quarter notes) of each "division" choice. Not sorted by length:
    each triplet stands before its plain note value, the dotted one after it.
*/
inline constexpr std::array<double, 12> divisionBeats {
    0.125, // 1/32
    1.0 / 6.0, // 1/16 T
    0.25, // 1/16
    0.375, // 1/16 D
    1.0 / 3.0, // 1/8 T
    0.5, // 1/8
    0.75, // 1/8 D
    2.0 / 3.0, // 1/4 T
    1.0, // 1/4
    1.5, // 1/4 D
    2.0, // 1/2
    4.0 // 1 bar
};
