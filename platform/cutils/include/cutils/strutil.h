/* SPDX-License-Identifier: MIT */
#ifndef CUTILS_STRUTIL_H
#define CUTILS_STRUTIL_H

#include "cutils/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new string formatted as by printf, or NULL; the caller frees it with free. */
CU_API char *cu_strdup_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
