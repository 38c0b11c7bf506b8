// SPDX-License-Identifier: MIT
// The level meters of `serve`: which port and signal each shows, and the cycle that reads them
// through the plug-in's get_levels slot. A level read that has to point the readback routing
// elsewhere blocks for the library's settling wait; a read of the same signal again waits
// nothing once settled (but the whole input: its two microphones share one readback, so each
// read exchanges them and waits twice). So the cycle reads each meter once in turn, the least a
// round of all four can wait, or, when the page follows one meter, that one alone, again and
// again; the page sees a meter as "settling" while a read that waits is under way, and each
// reading says how long its read took and how long since the one before.
#ifndef C7ECTL_SERVE_METERS_H
#define C7ECTL_SERVE_METERS_H

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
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
    // How long the latest read took (the library's settling it waited, mostly), and the time
    // from the reading before to this one (zero before a second reading).
    std::chrono::milliseconds read_time{0};
    std::chrono::milliseconds since_last{0};
};

constexpr size_t meter_count = 4;

struct meter_board {
    std::array<meter_reading, meter_count> meters;
    bool running = false; // the cycle reads only while the page keeps polling
    int focus = -1;       // the meter read alone, or -1: each in turn
};

class meter_cycle {
  public:
    meter_cycle();
    // One get_levels call for the meter in turn, on the worker thread; publishes before a read
    // that will settle and after every read.
    void step(session &s);
    void set_running(bool running);
    // Whether the next step waits the library's settling (it moves the readback, or reads the
    // whole input); on the worker thread.
    bool next_settles();
    // The meter to read alone (an index of the board), or -1: each in turn.
    void set_focus(int focus);
    meter_board board();
    // The meter named "out-processed", "out-raw", "in-processed" or "in-raw"; -1 for another.
    static int meter_named(std::string_view name);
    static const char *meter_name(size_t index);

  private:
    size_t next_meter();
    void publish(size_t index, const meter_reading &reading);

    std::mutex mutex_;
    meter_board board_;
    size_t current_ = meter_count - 1; // the first step moves on to meter 0
    bool last_valid_ = false;          // whether the routing is still where the last read left it
    size_t last_ = 0;
};

} // namespace c7ectl

#endif
