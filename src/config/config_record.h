/* SPDX-License-Identifier: MIT */
/* The configuration's one process-wide record. */
#ifndef VC7E_CONFIG_RECORD_H
#define VC7E_CONFIG_RECORD_H

#include <stdbool.h>

#include "cutils/list.h"
#include "vantrel_c7e/config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dsp_config_record {
    cu_list *enhancements; /* name (heap string) -> heap enhancement, both freed with free */
    limiter_settings limiter;
} dsp_config_record;

/* Zero at load; the list is created on first need and released by config_free. */
extern dsp_config_record dsp_config;

/* The enhancement list, created (empty, with free as key and value destroyer) when absent.
   NULL only when it cannot be allocated. */
cu_list *config_enhancement_list(void);

#ifdef __cplusplus
}
#endif

#endif
