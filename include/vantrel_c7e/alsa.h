/* SPDX-License-Identifier: MIT */
/* Control element access on "hw:<card>": byte, integer and boolean controls, enumerations. */
#ifndef VANTREL_C7E_ALSA_H
#define VANTREL_C7E_ALSA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results are vl_error values, or a negative ALSA code from opening or loading the handle. */

/* false with nothing changed for a NULL or empty card; otherwise starts afresh on "hw:<card>". */
VC7E_API bool alsa_set_device_name(const char *card);
VC7E_API int alsa_read_bytes(const char *name, uint8_t *buffer, size_t size);
VC7E_API int alsa_write_bytes(const char *name, const uint8_t *data, size_t count);
VC7E_API int alsa_write_integers(const char *name, const int32_t *values, size_t count);
VC7E_API int alsa_write_booleans(const char *name, const uint8_t *values, size_t count);
/* Closes the handle, drops the write cache and forgets the device. Safe in any state. */
VC7E_API void alsa_free(void);

/* Enumerated controls through a short-lived simple mixer. The read stores a heap copy of the
   current item's name, freed by the caller. */
VC7E_API int alsa_read_simple_control(const char *name, char **item_out);
VC7E_API int alsa_write_simple_control(const char *name, const char *item);

#ifdef __cplusplus
}
#endif

#endif
