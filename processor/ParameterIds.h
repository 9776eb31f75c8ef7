#pragma once

#include <array>

// The parameter IDs as the host, the saved state and the editor know them. Changing one changes
// the host's ID for it and breaks saved projects.
namespace ParameterIds
{
inline constexpr const char* mode = "mode";
inline constexpr const char* time = "time";
inline constexpr const char* repeats = "repeats";
inline constexpr const char* character = "character";
inline constexpr const char* drift = "drift";
inline constexpr const char* spread = "spread";
inline constexpr const char* mix = "mix";
inline constexpr const char* sync = "sync";
inline constexpr const char* division = "division";
inline constexpr const char* direction = "direction";
inline constexpr const char* age = "age";
inline constexpr const char* pattern = "pattern";
inline constexpr const char* rate = "rate";
inline constexpr const char* output = "output";
inline constexpr const char* tempo = "tempo";
inline constexpr const char* bypass = "bypass";

// Every ID in the host's order.
inline constexpr std::array<const char*, 16> all {
    mode,     time,      repeats, character, drift, spread, mix,   sync,
    division, direction, age,     pattern,   rate,  output, tempo, bypass
};
} // namespace ParameterIds
