/* SPDX-License-Identifier: MIT */
/* All public headers together in one strict C99 unit, and a few uses of their types. */
#include "cutils/list.h"
#include "cutils/strutil.h"
#include "cutils/timer.h"
#include "sigproc/filt.h"
#include "vantrel/common.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/export.h"
#include "vantrel_c7e/util.h"

/* C99 has no _Static_assert: a negative array size fails the build instead. */
#define C99_ASSERT(name, cond) typedef char name[(cond) ? 1 : -1]

C99_ASSERT(lib_def_size, sizeof(lib_def) == 12 * sizeof(void *) || sizeof(void *) != 8);
C99_ASSERT(gain_value_aligned, offsetof(vl_gain_request, value) == 8);
C99_ASSERT(event_value_third, offsetof(vl_port_event, value) == 8);
C99_ASSERT(switch_count, DSP_SWITCH_COUNT == 11);
C99_ASSERT(source_count, DSP_SOURCE_COUNT == 3);

int main(void)
{
    vl_vtable_export_fn entry = 0;
    iir_coeffs c = {1.0, 0.0, 0.0, 0.0, 0.0};
    vl_port port = {0, 0, -1, -1, 1, 0, 0, 0};
    (void)entry;
    (void)port;
    return c.b0 == 1.0 ? 0 : 1;
}
