#pragma once

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

// Names for the cases of parameterised tests. GoogleTest accepts only ASCII letters, digits and
// underscores in them, so every run of other characters becomes one underscore, with none left at
// either end: "1/16 T" gives "1_16_T".
inline std::string testNameFrom (const std::string& text)
{
    std::string name;

    for (const char c : text)
    {
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');

        if (letterOrDigit)
            name += c;
        else if (! name.empty() && name.back() != '_')
            name += '_';
    }

    if (! name.empty() && name.back() == '_')
        name.pop_back();

    return name;
}

// A number as part of such a name, to six decimals without trailing zeros, its sign spelt out:
// 0.5 gives "0_5", -6 gives "Minus6", and the non-finite values "NaN", "Infinity" and
// "MinusInfinity".
inline std::string testNameFrom (double number)
{
    if (std::isnan (number))
        return "NaN";

    const std::string sign = number < 0.0 ? "Minus" : "";

    if (std::isinf (number))
        return sign + "Infinity";

    std::ostringstream digits;
    digits.imbue (std::locale::classic());
    digits << std::fixed << std::setprecision (6) << std::abs (number);

    auto text = digits.str(); // always holds a point, so the zeros trimmed are the fraction's
    text.erase (text.find_last_not_of ('0') + 1);

    return sign + testNameFrom (text);
}
