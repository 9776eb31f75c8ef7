#include "formats/vst3/StateTrailerCheck.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vst3_state
{
namespace
{
constexpr std::string_view trailerName = "JUCEPrivateData";
constexpr std::size_t sizeField = sizeof (std::uint64_t);
// The zero bytes the wrapper writes before its private data.
constexpr std::size_t leadingField = sizeof (std::uint64_t);

std::uint64_t littleEndian64 (const char* bytes)
{
    std::uint64_t value = 0;

    for (std::size_t i = sizeField; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char> (bytes[i]);

    return value;
}
} // namespace

bool trailerFitsIn (const char* data, std::size_t size) noexcept
{
    if (data == nullptr || size > maxStateBytes)
        return false;

    // The wrapper looks for its name only where a size field fits before it.
    if (size < trailerName.size() + sizeField
        || std::memcmp (data + size - trailerName.size(), trailerName.data(), trailerName.size()) != 0)
        return true;

    const auto fixedParts = trailerName.size() + sizeField + leadingField;

    if (size < fixedParts)
        return false;

    const auto privateBytes = littleEndian64 (data + size - trailerName.size() - sizeField);
    return privateBytes <= size - fixedParts;
}
} // namespace vst3_state
