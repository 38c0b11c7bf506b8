// SPDX-License-Identifier: MIT
// The console's lines on standard error that are not its own: the library's log lines and
// alsa-lib's complaints, shown at once or held back while a failure happens that the console
// sums up in one line of its own.
#ifndef C7ECTL_HELD_LINES_H
#define C7ECTL_HELD_LINES_H

#include <cstddef>
#include <string>

namespace c7ectl {

// One line on standard error, or held.
void show_line(const std::string &line);
// alsa-lib's own complaints, as "alsa-lib: TEXT".
void show_alsa_line(const std::string &text);

// Holds the lines back from standard error (the system log still gets the library's at once).
void hold_lines();
// Ends the holding: shows the held lines when `show`, else drops them. Returns their count.
size_t release_lines(bool show);

// Whether `--log-level info` was given: then a failure's details are shown, not summed up.
void set_details_wanted(bool wanted);
bool details_wanted();

} // namespace c7ectl

#endif
