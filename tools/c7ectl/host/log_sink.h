// SPDX-License-Identifier: MIT
// Where the library's log lines go in the console: standard error, each with the library's name
// and its syslog severity ("c7e[warning]: ..."), apart from the console's own messages
// ("c7ectl: error: ..."); and on to the system log as in the framework.
#ifndef C7ECTL_LOG_SINK_H
#define C7ECTL_LOG_SINK_H

namespace c7ectl {

// Severities shown on standard error: LOG_UPTO(...) of <syslog.h>.
void set_log_mask(int mask);
// "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug".
const char *severity_text(int priority);

} // namespace c7ectl

#endif
