// SPDX-License-Identifier: MIT
// Interposes vsyslog (and its fortified and variadic forms) so tests see every message.
#include "logcapture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct record {
    int priority;
    std::string text;
};

std::vector<record> &records()
{
    static std::vector<record> all;
    return all;
}

int echo = -1;

void capture(int priority, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0U, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    if (echo < 0) {
        const char *env = std::getenv("VC7E_LOG_ECHO");
        echo = env != nullptr && env[0] == '1';
    }
    if (echo)
        std::fprintf(stderr, "[log %d] %s\n", priority & LOG_PRIMASK, text.c_str());
    records().push_back({priority & LOG_PRIMASK, std::move(text)});
}

} // namespace

extern "C" {

void logcap_clear(void) { records().clear(); }
size_t logcap_count(void) { return records().size(); }
int logcap_priority(size_t index)
{
    return index < records().size() ? records()[index].priority : -1;
}
const char *logcap_text(size_t index)
{
    return index < records().size() ? records()[index].text.c_str() : nullptr;
}
void logcap_set_echo(int on) { echo = on != 0; }

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format, va_list args)
{
    capture(priority, format, args);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char *format,
                                                          va_list args)
{
    capture(priority, format, args);
}

__attribute__((visibility("default"))) void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    capture(priority, format, args);
    va_end(args);
}

__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    capture(priority, format, args);
    va_end(args);
}

} // extern "C"
