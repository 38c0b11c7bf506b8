// SPDX-License-Identifier: MIT
#include "serve/level_schedule.h"

namespace c7ectl {

namespace {

using namespace std::chrono_literals;

constexpr auto starved_after = 500ms;      // a stream of requests lets a meter read in this often
constexpr auto quiet_after_write = 1s;     // a settling read waits this long after a write...
constexpr auto settling_starved_after = 5s; // ...unless the meters have had no read for this long

} // namespace

next_work choose_next(const schedule_state &state)
{
    if (!state.meters_wanted)
        return state.requests_waiting ? next_work::request : next_work::wait;
    if (state.requests_waiting)
        return state.since_read >= starved_after ? next_work::meter_read : next_work::request;
    if (state.next_read_settles && state.since_write < quiet_after_write &&
        state.since_read < settling_starved_after)
        return next_work::wait;
    return next_work::meter_read;
}

} // namespace c7ectl
