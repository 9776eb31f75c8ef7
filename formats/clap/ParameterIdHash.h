#pragma once

#include <cstdint>
#include <string_view>

/** The CLAP id of a parameter: the 32-bit FNV-1a hash of its ID string.

    CLAP hosts keep automation and modulation in their projects by these numbers, so they must
    never change. A hash of the string ID, rather than the parameter's position, lets parameters
    be added or reordered without moving anybody's automation to another control. The value
    0xffffffff is CLAP's "no parameter" and must not be any parameter's id (the plug-in's entry
    checks that for its own IDs when it compiles).
*/
namespace clap_layer
{
constexpr std::uint32_t parameterIdOf (std::string_view idString) noexcept
{
    std::uint32_t hash = 2166136261u;

    for (const char c : idString)
    {
        hash ^= static_cast<std::uint8_t> (c);
        hash *= 16777619u;
    }

    return hash;
}
} // namespace clap_layer
