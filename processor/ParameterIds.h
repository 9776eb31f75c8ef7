#pragma once

#include "engine/ParameterTable.h"

#include <array>
#include <string_view>

// The parameter IDs as the host, the saved state and the editor know them, by name: each is the
// table's own string (engine/ParameterTable.h), and naming one that the table lacks does not
// compile.
namespace ParameterIds
{
constexpr const char* fromTable (std::string_view id) { return parameterTable.at (parameterIndex (id)).id; }

inline constexpr const char* mode = fromTable ("mode");
inline constexpr const char* time = fromTable ("time");
inline constexpr const char* repeats = fromTable ("repeats");
inline constexpr const char* character = fromTable ("character");
inline constexpr const char* drift = fromTable ("drift");
inline constexpr const char* spread = fromTable ("spread");
inline constexpr const char* mix = fromTable ("mix");
inline constexpr const char* sync = fromTable ("sync");
inline constexpr const char* division = fromTable ("division");
inline constexpr const char* direction = fromTable ("direction");
inline constexpr const char* age = fromTable ("age");
inline constexpr const char* pattern = fromTable ("pattern");
inline constexpr const char* rate = fromTable ("rate");
inline constexpr const char* output = fromTable ("output");
inline constexpr const char* tempo = fromTable ("tempo");
inline constexpr const char* bypass = fromTable ("bypass");

constexpr std::array<const char*, parameterCount> inTableOrder() noexcept
{
    std::array<const char*, parameterCount> ids {};

    for (std::size_t row = 0; row < parameterCount; ++row)
        ids[row] = parameterTable[row].id;

    return ids;
}

// Every ID in the host's order.
inline constexpr auto all = inTableOrder();
} // namespace ParameterIds
