/* SPDX-License-Identifier: MIT */
/* Range records. */
#include "vantrel/common.h"

extern "C" {

VL_COMMON_API vl_range vl_range_int(int32_t minimum, int32_t maximum)
{
    vl_range range{};
    range.kind = VL_RANGE_INT;
    range.min_int = minimum;
    range.max_int = maximum;
    return range;
}

VL_COMMON_API vl_range vl_range_double(double minimum, double maximum)
{
    vl_range range{};
    range.kind = VL_RANGE_DOUBLE;
    range.min = minimum;
    range.max = maximum;
    return range;
}

VL_COMMON_API vl_range vl_range_double_with_step(double minimum, double maximum, double step)
{
    vl_range range{};
    range.kind = VL_RANGE_DOUBLE_STEP;
    range.min = minimum;
    range.max = maximum;
    range.step = step;
    return range;
}

} // extern "C"
