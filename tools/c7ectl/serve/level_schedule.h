// SPDX-License-Identifier: MIT
// What the plug-in's thread does next while `serve` runs: a waiting request, a meter read, or
// nothing for now. Requests come first, but a steady stream of them does not stop the meters;
// and a meter read that waits the library's settling (0.75 s, the whole input 1.5 s, which no
// request can cut short) does not start just after a write, when the next edit of a tuning
// session is likely on its way: it would wait behind that read.
#ifndef C7ECTL_SERVE_LEVEL_SCHEDULE_H
#define C7ECTL_SERVE_LEVEL_SCHEDULE_H

#include <chrono>

namespace c7ectl {

struct schedule_state {
    bool requests_waiting = false;
    bool meters_wanted = false;     // a page polled the meters lately
    bool next_read_settles = false; // the meter in turn waits the settling before it reads
    std::chrono::steady_clock::duration since_read{};  // since the last meter read ended
    std::chrono::steady_clock::duration since_write{}; // since the last write ended
};

enum class next_work { request, meter_read, wait };

// With requests waiting, a meter read once the meters have had none for 500 ms; with none, a
// read at once, but one that settles only 1 s after the last write (or once the meters have had
// none for 5 s).
next_work choose_next(const schedule_state &state);

} // namespace c7ectl

#endif
