#pragma once

#include <cstdint>
#include <cstring>

/** Whether two floats hold the same bits: +0 and -0 differ, and a NaN matches its own copy.
    For checks that must be exact to the bit, where == would call +0 and -0 equal.
*/
inline bool sameBits (float a, float b) noexcept
{
    uint32_t aBits, bBits;
    std::memcpy (&aBits, &a, sizeof (aBits));
    std::memcpy (&bBits, &b, sizeof (bBits));
    return aBits == bBits;
}
