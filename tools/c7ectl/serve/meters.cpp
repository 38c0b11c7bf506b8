// SPDX-License-Identifier: MIT
// The level meters of `serve`, read in a cycle on the plug-in thread.
#include "serve/meters.h"

#include <cstdlib>

#include "commands/command_support.h"
#include "host/ports.h"
#include "vantrel_c7e/dsp.h"

namespace c7ectl {

namespace {

struct meter_definition {
    const char *port;
    bool processed;
    const char *name;
};

// The position here is the meter's index in board_.meters, in the focus and in what meter_named()
// returns; without a focus it is also the reading order.
constexpr std::array<meter_definition, meter_count> definitions{{
    {"out", true, "out-processed"},
    {"out", false, "out-raw"},
    {"in", true, "in-processed"},
    {"in", false, "in-raw"},
}};

// Reads of the whole input device always swap the capture channels (no right readback cell),
// which re-arms the settling timer.
bool always_settles(const meter_definition &m) { return std::string_view(m.port) == "in"; }

} // namespace

const char *meter_status_name(meter_status status)
{
    switch (status) {
    case meter_status::waiting:
        return "waiting";
    case meter_status::settling:
        return "settling";
    case meter_status::live:
        return "live";
    case meter_status::failed:
        return "failed";
    }
    return "waiting";
}

meter_cycle::meter_cycle()
{
    for (size_t i = 0; i < meter_count; ++i) {
        board_.meters[i].port = definitions[i].port;
        board_.meters[i].processed = definitions[i].processed;
    }
}

void meter_cycle::set_running(bool running)
{
    std::lock_guard lock(mutex_);
    board_.running = running;
}

// Pins the cycle to one meter. An index outside the table becomes -1, which means taking turns: 3
// is kept, 4 becomes -1.
void meter_cycle::set_focus(int focus)
{
    std::lock_guard lock(mutex_);
    board_.focus = focus >= 0 && static_cast<size_t>(focus) < meter_count ? focus : -1;
}

const char *meter_cycle::meter_name(size_t index)
{
    return index < meter_count ? definitions[index].name : "";
}

int meter_cycle::meter_named(std::string_view name)
{
    for (size_t i = 0; i < meter_count; ++i) {
        if (name == definitions[i].name)
            return static_cast<int>(i);
    }
    return -1;
}

meter_board meter_cycle::board()
{
    std::lock_guard lock(mutex_);
    return board_;
}

void meter_cycle::publish(size_t index, const meter_reading &reading)
{
    std::lock_guard lock(mutex_);
    board_.meters[index] = reading;
}

// Without a focus, the meter after current_, wrapping: 3 gives (3 + 1) % 4 = 0. Since step() also
// moves current_ to a focused meter, the turns go on from there once the focus is lifted.
size_t meter_cycle::next_meter()
{
    const int focus = board().focus;
    return focus >= 0 ? static_cast<size_t>(focus) : (current_ + 1) % meter_count;
}

// A repeated read skips the settling only if the last one succeeded on the same meter. With focus
// 1 (out-raw) the first read settles and the next does not; with focus 2 or 3 (the input) each one
// does.
bool meter_cycle::next_settles()
{
    const size_t next = next_meter();
    return always_settles(definitions[next]) || !last_valid_ || last_ != next;
}

void meter_cycle::step(session &s)
{
    // Asked before current_ moves, since the turn is counted from it: with current_ at 0 this is
    // about meter 1, but after the assignment it would be about 2.
    const bool settles = next_settles();
    current_ = next_meter();
    const meter_definition &m = definitions[current_];
    // Starts from the previous reading, so the count and time carry on and the old levels stay on
    // the board while this read settles or if it fails.
    meter_reading reading = board().meters[current_];
    if (settles) {
        reading.status = meter_status::settling;
        publish(current_, reading);
    }

    const auto port = parse_port(m.port);
    vl_vtable table;
    vl_error ret = s.host.table_for(*port, table);
    double *levels = nullptr;
    size_t count = 0;
    // ret is tested first because table is not initialised here and cannot be relied on if
    // table_for() failed.
    if (ret == VL_OK && table.get_levels == nullptr)
        ret = VL_ERR_NOT_SUPPORTED;
    const auto started = std::chrono::steady_clock::now();
    if (ret == VL_OK)
        ret = table.get_levels(*port, LEVEL_KIND_FLAT, m.processed, &levels, &count);
    // Whatever the result, the routing now points at this meter's signal (or failed to).
    last_valid_ = ret == VL_OK;
    last_ = current_;
    const auto now = std::chrono::steady_clock::now();
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    reading.read_time = duration_cast<milliseconds>(now - started);
    // Measured from the end of one read to the end of the next: ends at 10.0 s and 11.0 s give
    // 1000 ms, however long the read itself took.
    reading.since_last =
        reading.reads > 0 ? duration_cast<milliseconds>(now - reading.when) : milliseconds(0);
    reading.when = now;
    ++reading.reads;
    if (ret == VL_OK && levels != nullptr) {
        reading.status = meter_status::live;
        reading.channels_db.assign(levels, levels + count);
        reading.message.clear();
    } else {
        reading.status = meter_status::failed;
        reading.message = ret < 0 ? "ALSA error " + std::to_string(static_cast<int>(ret))
                                  : std::string(vl_error_name(ret)) + " (" + vl_strerror(ret) + ")";
    }
    std::free(levels);
    publish(current_, reading);
}

} // namespace c7ectl
