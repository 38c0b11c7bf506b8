/* SPDX-License-Identifier: MIT */
/* The library's one way to log. Goes to syslog; openlog is the host's business. */
#ifndef VC7E_COMMON_LOG_H
#define VC7E_COMMON_LOG_H

#include <stdarg.h>
#include <syslog.h>

#ifdef __cplusplus
extern "C" {
#endif

void lib_log(int priority, const char *format, ...) __attribute__((format(printf, 2, 3)));
void lib_vlog(int priority, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

#ifdef __cplusplus
}
#endif

#endif
