// SPDX-License-Identifier: MIT
// The console's vsyslog: the plug-in logs through vsyslog, and this executable's definition
// (exported from it) comes first in the lookup of every library it loads.
#include "host/log_sink.h"

#include <dlfcn.h>
#include <syslog.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/held_lines.h"
#include "host/plugin_host.h"
#include "support/text.h"

namespace c7ectl {

namespace {

int shown_mask = LOG_UPTO(LOG_DEBUG);

constexpr std::array<const char *, 8> severities{"emerg",   "alert",  "crit", "err",
                                                 "warning", "notice", "info", "debug"};

using vsyslog_fn = void (*)(int, const char *, va_list);

void show(int priority, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    if ((LOG_MASK(LOG_PRI(priority)) & shown_mask) != 0) {
        show_line(std::string("c7e[") + severity_text(priority) +
                  "]: " + vprintf_string(format, copy));
    }
    va_end(copy);
    // And to the system log, as the framework's host would.
    static const auto next = function_from<vsyslog_fn>(dlsym(RTLD_NEXT, "vsyslog"));
    if (next != nullptr)
        next(priority, format, args);
}

} // namespace

void set_log_mask(int mask) { shown_mask = mask; }

const char *severity_text(int priority)
{
    return severities[static_cast<size_t>(LOG_PRI(priority))];
}

} // namespace c7ectl

extern "C" {

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format, va_list args)
{
    c7ectl::show(priority, format, args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char *format,
                                                          va_list args)
{
    c7ectl::show(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    c7ectl::show(priority, format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    c7ectl::show(priority, format, args);
    va_end(args);
}

} // extern "C"
