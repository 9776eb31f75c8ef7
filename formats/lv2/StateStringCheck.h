#pragma once

#include <cstddef>
#include <cstdint>

/** What the LV2 wrapper's state text may be before the framework decodes it.

    The framework's LV2 wrapper saves the plug-in's state as one atom String in the framework's
    own base64 form: the block's size in decimal, a '.', then one character of
    ".A-Za-z0-9+" for each six bits of the block. Restoring, it hands the host's text to
    MemoryBlock::fromBase64Encoding, which allocates whatever the number says (a negative one
    becomes a size near 2^64 and throws out of the host's call; a number past the range of an
    int overflows) before it reads a single character of the rest, and which skips characters
    outside the alphabet.

    A preset is a file users share, so the text is taken only in exactly the form the wrapper
    writes: the size in plain digits, no sign and no leading zero (but "0" itself), at most
    maxStateBytes; exactly as many characters as that size needs, from the alphabet only; then,
    as LV2 hosts keep strings, one terminating zero byte or none. Decoding such a text allocates
    no more than three quarters of its own length.
*/
namespace lv2_state_text
{
// The largest block a restore decodes. A saved state is under 1 KB, and the processor reads no
// more than 1 MiB of one; sixteen times that leaves room for any later version.
inline constexpr std::size_t maxStateBytes = std::size_t { 16 } << 20;

// The characters that a block of the given size takes in the wrapper's form after the '.'.
inline constexpr std::size_t charactersFor (std::size_t bytes) { return (bytes * 8 + 5) / 6; }

// Whether an atom String's body (size bytes at text, as the host hands it over) is a state text
// of the wrapper's form within the limits above.
bool isWrapperStateText (const void* text, std::size_t size) noexcept;
} // namespace lv2_state_text
