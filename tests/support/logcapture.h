/* SPDX-License-Identifier: MIT */
/* The messages the library sent to syslog since the last clear, in order. */
#ifndef VC7E_TEST_LOGCAPTURE_H
#define VC7E_TEST_LOGCAPTURE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void logcap_clear(void);
size_t logcap_count(void);
/* Priority (LOG_ERR, LOG_WARNING, ...) and text of message i; -1 and NULL beyond the end. */
int logcap_priority(size_t index);
const char *logcap_text(size_t index);
/* Also print every captured message on stderr (or set VC7E_LOG_ECHO=1). */
void logcap_set_echo(int on);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace logcap {

struct entry {
    int priority;
    std::string text;
    bool operator==(const entry &) const = default;
};

inline std::vector<entry> entries()
{
    std::vector<entry> all;
    for (size_t i = 0; i < logcap_count(); ++i)
        all.push_back({logcap_priority(i), logcap_text(i)});
    return all;
}

inline bool contains(int priority, const std::string &text)
{
    for (size_t i = 0; i < logcap_count(); ++i)
        if (logcap_priority(i) == priority && text == logcap_text(i))
            return true;
    return false;
}

inline size_t count_of(int priority, const std::string &text)
{
    size_t n = 0;
    for (size_t i = 0; i < logcap_count(); ++i)
        if (logcap_priority(i) == priority && text == logcap_text(i))
            ++n;
    return n;
}

} // namespace logcap

#endif

#endif
