#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kelmsfold
{
/** Which value stands for the median of an even number of values. */
enum class EvenMedian
{
    upperMiddle, // the larger of the two middle values: always one of the values
    meanOfMiddles // the mean of the two middle values
};

/** The median of the values, 0 when there are none. */
inline double median (std::vector<double> values, EvenMedian even)
{
    if (values.empty())
        return 0.0;

    const auto upper = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), upper, values.end());

    if (values.size() % 2 == 1 || even == EvenMedian::upperMiddle)
        return *upper;

    // Everything before the upper middle is no larger than it; the largest of those is the lower.
    const auto lower = *std::max_element (values.begin(), upper);
    return 0.5 * (lower + *upper);
}
} // namespace kelmsfold
