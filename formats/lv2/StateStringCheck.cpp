#include "formats/lv2/StateStringCheck.h"

#include <string_view>

namespace lv2_state_text
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// The framework's base64 alphabet: ".", "A" to "Z", "a" to "z", "0" to "9" and "+".
bool isInAlphabet (char c)
{
    return c == '.' || c == '+' || isDigit (c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

bool isWrapperStateText (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;

    std::string_view text (static_cast<const char*> (data), size);

    if (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);

    const auto dot = text.find ('.');

    if (dot == std::string_view::npos || dot == 0 || (dot > 1 && text.front() == '0'))
        return false;

    // Digit by digit, stopping as soon as the size passes the limit: no overflow, however many.
    std::size_t bytes = 0;

    for (const auto c : text.substr (0, dot))
    {
        if (! isDigit (c))
            return false;

        bytes = bytes * 10 + static_cast<std::size_t> (c - '0');

        if (bytes > maxStateBytes)
            return false;
    }

    const auto encoded = text.substr (dot + 1);

    if (encoded.size() != charactersFor (bytes))
        return false;

    for (const auto c : encoded)
        if (! isInAlphabet (c))
            return false;

    return true;
}
} // namespace lv2_state_text
