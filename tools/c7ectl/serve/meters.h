// SPDX-License-Identifier: MIT
// The level meters of `serve`: which port and signal each shows, and the cycle that reads them
// one after the other through the plug-in's get_levels slot. A level read that has to point the
// readback routing elsewhere blocks for the library's settling wait, so the cycle stays on one
// meter for several reads (those cost no wait once settled) before it moves on, and the page
// sees a meter as "settling" while such a read is under way.
#ifndef C7ECTL_SERVE_METERS_H
#define C7ECTL_SERVE_METERS_H

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "commands/session.h"

namespace c7ectl {

enum class meter_status { waiting, settling, live, failed };
const char *meter_status_name(meter_status status);

struct meter_reading {
    const char *port = ""; // "out" or "in": the whole device
    bool processed = false;
    meter_status status = meter_status::waiting;
    std::vector<double> channels_db;
    std::string message; // the refusal of a failed read
    std::chrono::steady_clock::time_point when{};
    unsigned long reads = 0;
};

constexpr size_t meter_count = 4;

struct meter_board {
    std::array<meter_reading, meter_count> meters;
    bool running = false; // the cycle reads only while the page keeps polling
};

class meter_cycle {
  public:
    meter_cycle();
    // One get_levels call for the meter in turn, on the worker thread; publishes before a read
    // that will settle and after every read.
    void step(session &s);
    void set_running(bool running);
    meter_board board();

  private:
    void publish(size_t index, const meter_reading &reading);

    std::mutex mutex_;
    meter_board board_;
    size_t current_ = 0;
    unsigned int dwell_ = 0;
    bool last_valid_ = false; // whether the routing is still where the last read left it
    size_t last_ = 0;
};

} // namespace c7ectl

#endif
