/* SPDX-License-Identifier: MIT */
/* The library's one life: the two flags and the slots that move them. */
#ifndef VC7E_PLUGIN_LIFECYCLE_H
#define VC7E_PLUGIN_LIFECYCLE_H

#include <stdbool.h>

#include "vantrel/common.h"

#ifdef __cplusplus
extern "C" {
#endif

bool plugin_is_loaded(void);
bool plugin_is_dsp_enabled(void);
/* Both flags set: the guard of every guarded slot. */
bool plugin_is_ready(void);

/* The initialisation and init-done slots. */
vl_error plugin_init(vl_port port, const char *device);
void plugin_init_done(vl_port port);

/* Test hosts that link the core statically start each case from an unloaded library. The
   shipped plug-in never calls it. */
void plugin_reset_lifecycle(void);

#ifdef __cplusplus
}
#endif

#endif
