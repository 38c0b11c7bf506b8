// SPDX-License-Identifier: MIT
// The benchmark processes' syslog: the library logs through vsyslog, and this executable's own
// definition takes its place for the plug-in too. Each message is formatted as syslog would
// format it, counted and dropped. Without it, glibc's syslog on a host without a syslog daemon
// opens, fails to connect and closes a socket for every message, which would swamp the figures.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

#include "support.h"

namespace {

unsigned long g_messages;

void sink(const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ++g_messages;
}

} // namespace

namespace bench {

unsigned long log_messages() { return g_messages; }

} // namespace bench

extern "C" {

void vsyslog(int, const char *format, va_list args) { sink(format, args); }

void __vsyslog_chk(int, int, const char *format, va_list args) { sink(format, args); }

void syslog(int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sink(format, args);
    va_end(args);
}

void __syslog_chk(int, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sink(format, args);
    va_end(args);
}

} // extern "C"
