/* SPDX-License-Identifier: MIT */
/* One-shot timer on a monotonic clock; the clock can be made virtual for tests. */
#ifndef CUTILS_TIMER_H
#define CUTILS_TIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "cutils/list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cu_timer cu_timer;

/* A new unarmed timer, or NULL. */
CU_API cu_timer *cu_timer_new(void);
/* Arms the deadline `milliseconds` from now; re-arming replaces the deadline. */
CU_API bool cu_timer_set(cu_timer *timer, uint32_t milliseconds);
/* Blocks until the armed deadline has passed (at once when it already has, or when the timer
   was never armed). false for a NULL timer or a failing clock. */
CU_API bool cu_timer_wait(cu_timer *timer);
CU_API void cu_timer_free(cu_timer *timer);

/* Test clock. With the virtual clock on, time stands still unless advanced, and a wait moves
   the virtual time to the deadline at once, adding what it would have blocked to the total. */
CU_API void cu_clock_use_virtual(bool on);
CU_API bool cu_clock_is_virtual(void);
CU_API void cu_clock_advance_ms(uint64_t milliseconds);
/* Milliseconds the waits would have blocked since the last reset (virtual clock only). */
CU_API uint64_t cu_clock_waited_ms(void);
/* Number of waits that blocked (or would have) since the last reset. */
CU_API uint64_t cu_clock_wait_count(void);
CU_API void cu_clock_reset_counters(void);

#ifdef __cplusplus
}
#endif

#endif
