// SPDX-License-Identifier: MIT
// The benchmark processes' syslog: the library logs through vsyslog, and this executable's own
// definition takes its place for the plug-in too. Each message is formatted as syslog would
// format it, counted and dropped. Without it, glibc's syslog on a host without a syslog daemon
// opens, fails to connect and closes a socket for every message, which would swamp the figures.
// With VC7E_BENCH_SYSLOG=1 each message is counted and handed to glibc's own vsyslog, the
// board's path (bench/board.sh --syslog gives it a daemon's socket to send to).
#include <dlfcn.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support.h"

namespace {

unsigned long g_messages;

using vsyslog_fn = void (*)(int, const char *, va_list);

// glibc's vsyslog when the real path is asked for, else none.
vsyslog_fn real_vsyslog()
{
    static const vsyslog_fn fn = [] {
        const char *wanted = std::getenv("VC7E_BENCH_SYSLOG");
        return wanted != nullptr && std::strcmp(wanted, "1") == 0
                   ? reinterpret_cast<vsyslog_fn>(dlsym(RTLD_NEXT, "vsyslog"))
                   : nullptr;
    }();
    return fn;
}

void sink(int priority, const char *format, va_list args)
{
    if (const vsyslog_fn fn = real_vsyslog()) {
        ++g_messages;
        fn(priority, format, args);
        return;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ++g_messages;
}

} // namespace

namespace bench {

unsigned long log_messages() { return g_messages; }

} // namespace bench

extern "C" {

void vsyslog(int priority, const char *format, va_list args) { sink(priority, format, args); }

void __vsyslog_chk(int priority, int, const char *format, va_list args)
{
    sink(priority, format, args);
}

void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sink(priority, format, args);
    va_end(args);
}

void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sink(priority, format, args);
    va_end(args);
}

} // extern "C"
