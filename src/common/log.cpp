// SPDX-License-Identifier: MIT
// Every message passes through vsyslog, so a test host can capture them by interposing it.
#include "common/log.h"

#include <cstdarg>

extern "C" void lib_log(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}

extern "C" void lib_vlog(int priority, const char *format, va_list args)
{
    vsyslog(priority, format, args);
}
