/* SPDX-License-Identifier: MIT */
/* The configuration's one process-wide record, and the readers config_load is made of. Jansson
   stays inside this layer. */
#ifndef VC7E_CONFIG_RECORD_H
#define VC7E_CONFIG_RECORD_H

#include <stdbool.h>

#include <jansson.h>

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

/* config_limiter.cpp: fills dsp_config.limiter from the root (or its defaults). */
void config_read_limiter(json_t *root);
/* config_vad.cpp: fills *vad from the root (or its defaults). */
void config_read_vad(json_t *root, vad_parameters *vad);
/* config_compressor.cpp: one compressor from parent, or from parent[key] when key is set;
   crossover_hz may be NULL (single compressor). */
void config_read_compressor(json_t *parent, const char *key, compressor_settings *settings,
                            int32_t *crossover_hz);
/* config_enhancements.cpp: adds the root's enhancements to the list; false when there are
   none or the last one processed could not be stored. */
bool config_read_enhancements(json_t *root, cu_list *list);

#ifdef __cplusplus
}
#endif

#endif
