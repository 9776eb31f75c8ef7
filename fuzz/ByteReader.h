#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Takes values off the front of a fuzz input. Past the end every value reads as zero bytes, so a
// short input is still a complete one.
class ByteReader
{
public:
    ByteReader (const uint8_t* bytes, size_t count) :
        data (bytes),
        remaining (count)
    {
    }

    bool empty() const noexcept { return remaining == 0; }

    // Any bit pattern: NaNs, infinities, denormals and negative values included.
    template <typename Value>
    Value take() noexcept
    {
        unsigned char raw[sizeof (Value)] {};
        const auto count = remaining < sizeof (Value) ? remaining : sizeof (Value);

        if (count > 0)
            std::memcpy (raw, data, count);

        data += count;
        remaining -= count;

        Value value;
        std::memcpy (&value, raw, sizeof (Value));
        return value;
    }

    uint8_t byte() noexcept { return take<uint8_t>(); }

    bool flag() noexcept { return (byte() & 1u) != 0; }

private:
    const uint8_t* data;
    size_t remaining;
};
