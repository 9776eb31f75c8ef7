#pragma once

#include <cstddef>

/** What a VST3 host's component state may be before the framework's VST3 wrapper reads it.

    The wrapper saves the plug-in's block followed by a trailer of its own: eight zero bytes, its
    private data (empty for this plug-in, which has a bypass parameter of its own), the private
    data's size as a little-endian 64-bit number, and "JUCEPrivateData". Restoring, it looks for
    that name at the end of whatever the host hands over and subtracts the size it reads there, the
    name, the size field and the eight bytes from the state's length without checking any of it:
    a size larger than the bytes before it wraps the length round, and the plug-in is then handed
    a length larger than the bytes there are (or a negative one).

    A state is taken when it has no trailer, or a trailer whose parts all lie within it, and when
    it is at most maxStateBytes long.
*/
namespace vst3_state
{
// The longest state a restore reads from the host's stream. A saved state is under 1 KB, and the
// processor reads no more than 1 MiB of one; sixteen times that leaves room for any later version.
inline constexpr std::size_t maxStateBytes = std::size_t { 16 } << 20;

// Whether the framework's wrapper may be given these bytes as a component state.
bool trailerFitsIn (const char* data, std::size_t size) noexcept;
} // namespace vst3_state
