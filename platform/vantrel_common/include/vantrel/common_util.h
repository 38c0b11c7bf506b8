/* SPDX-License-Identifier: MIT */
/* Small numeric helpers the framework's support code provides to back-ends. */
#ifndef VANTREL_COMMON_UTIL_H
#define VANTREL_COMMON_UTIL_H

#include <stdbool.h>
#include <stdint.h>

#include "vantrel/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* value limited to [minimum, maximum]; *clamped (when not NULL) tells whether it changed.
   A NaN value is returned unchanged (and not reported as clamped). */
VL_COMMON_API double common_util_clamp(bool *clamped, double minimum, double value, double maximum);

/* true when |a - b| <= tolerance. */
VL_COMMON_API bool common_util_double_is_equal(double a, double b, double tolerance);

/* Two limits, negative meaning unset. With select_max 1: the larger of the set ones; with 0:
   the smaller. When only one is set, that one; when neither is, a negative value.
   `reserved` is passed as 0 by every caller. */
VL_COMMON_API int32_t common_util_min_max_threshold(int32_t first, int32_t second, int32_t reserved,
                                                    int32_t select_max);

#ifdef __cplusplus
}
#endif

#endif
