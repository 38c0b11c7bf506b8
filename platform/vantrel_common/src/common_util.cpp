/* SPDX-License-Identifier: MIT */
/* Numeric helpers for back-ends. */
#include <cmath>

#include "vantrel/common_util.h"

extern "C" {

VL_COMMON_API double common_util_clamp(bool *clamped, double minimum, double value, double maximum)
{
    double result = value;
    // NaN compares false both ways and so passes through unchanged.
    if (value < minimum)
        result = minimum;
    else if (value > maximum)
        result = maximum;
    if (clamped != nullptr)
        *clamped = result != value && !std::isnan(value);
    return result;
}

VL_COMMON_API bool common_util_double_is_equal(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

VL_COMMON_API int32_t common_util_min_max_threshold(int32_t first, int32_t second, int32_t reserved,
                                                    int32_t select_max)
{
    (void)reserved;
    const bool first_set = first >= 0;
    const bool second_set = second >= 0;
    if (first_set && second_set) {
        if (select_max != 0)
            return first > second ? first : second;
        return first < second ? first : second;
    }
    if (first_set)
        return first;
    if (second_set)
        return second;
    return -1;
}

} // extern "C"
