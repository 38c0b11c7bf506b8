// SPDX-License-Identifier: MIT
// Keeps the fuzz targets off the system log: every message is formatted (so a bad argument
// still trips the sanitizers) and dropped.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace {

void format_and_drop(const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void vsyslog(int, const char *format, va_list args)
{
    format_and_drop(format, args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int, int, const char *format,
                                                          va_list args)
{
    format_and_drop(format, args);
}

__attribute__((visibility("default"))) void syslog(int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_and_drop(format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __syslog_chk(int, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_and_drop(format, args);
    va_end(args);
}

} // extern "C"
