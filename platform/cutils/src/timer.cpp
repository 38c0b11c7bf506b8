/* SPDX-License-Identifier: MIT */
/* One-shot timer on CLOCK_MONOTONIC, with a virtual clock for tests. */
#include <cerrno>
#include <ctime>
#include <limits>
#include <pthread.h>

#include "cutils/timer.h"

namespace {

constexpr uint64_t ns_per_ms = 1000000u;
constexpr uint64_t ns_per_s = 1000000000u;

// Trivially destructible, so the library can be unloaded at any time; a plain pthread mutex
// because nothing here may throw.
struct virtual_clock {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool on = false;
    uint64_t now_ms = 0;
    uint64_t waited_ms = 0;
    uint64_t wait_count = 0;
};

virtual_clock g_clock;

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    return a > max - b ? max : a + b;
}

bool monotonic_now_ns(uint64_t *now)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *now = static_cast<uint64_t>(ts.tv_sec) * ns_per_s + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

class clock_guard {
  public:
    clock_guard() { pthread_mutex_lock(&g_clock.lock); }
    ~clock_guard() { pthread_mutex_unlock(&g_clock.lock); }
    clock_guard(const clock_guard &) = delete;
    clock_guard &operator=(const clock_guard &) = delete;
};

} // namespace

struct cu_timer {
    bool armed = false;
    bool on_virtual_clock = false; // which clock the deadline was taken from
    uint64_t deadline = 0;         // ms on the virtual clock, ns on the monotonic one
};

namespace {

bool wait_virtual(const cu_timer &timer)
{
    clock_guard guard;
    if (timer.deadline > g_clock.now_ms) {
        g_clock.waited_ms = saturating_add(g_clock.waited_ms, timer.deadline - g_clock.now_ms);
        g_clock.wait_count = saturating_add(g_clock.wait_count, 1);
        g_clock.now_ms = timer.deadline;
    }
    return true;
}

bool wait_monotonic(const cu_timer &timer)
{
    uint64_t now = 0;
    if (!monotonic_now_ns(&now))
        return false;
    if (now >= timer.deadline)
        return true;
    {
        clock_guard guard;
        g_clock.wait_count = saturating_add(g_clock.wait_count, 1);
    }
    timespec until{};
    until.tv_sec = static_cast<time_t>(timer.deadline / ns_per_s);
    until.tv_nsec = static_cast<long>(timer.deadline % ns_per_s);
    // An absolute deadline makes a wait interrupted by a signal resume without drifting.
    int ret;
    do {
        ret = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    } while (ret == EINTR);
    return ret == 0;
}

} // namespace

extern "C" {

CU_API cu_timer *cu_timer_new(void)
{
    try {
        return new cu_timer();
    } catch (...) {
        return nullptr;
    }
}

CU_API bool cu_timer_set(cu_timer *timer, uint32_t milliseconds)
{
    if (timer == nullptr)
        return false;
    bool use_virtual = false;
    uint64_t virtual_now = 0;
    {
        clock_guard guard;
        use_virtual = g_clock.on;
        virtual_now = g_clock.now_ms;
    }
    if (use_virtual) {
        timer->deadline = saturating_add(virtual_now, milliseconds);
    } else {
        uint64_t now = 0;
        if (!monotonic_now_ns(&now))
            return false;
        timer->deadline = saturating_add(now, static_cast<uint64_t>(milliseconds) * ns_per_ms);
    }
    timer->on_virtual_clock = use_virtual;
    timer->armed = true;
    return true;
}

CU_API bool cu_timer_wait(cu_timer *timer)
{
    if (timer == nullptr)
        return false;
    if (!timer->armed)
        return true;
    return timer->on_virtual_clock ? wait_virtual(*timer) : wait_monotonic(*timer);
}

CU_API void cu_timer_free(cu_timer *timer) { delete timer; }

CU_API void cu_clock_use_virtual(bool on)
{
    clock_guard guard;
    g_clock.on = on;
}

CU_API bool cu_clock_is_virtual(void)
{
    clock_guard guard;
    return g_clock.on;
}

CU_API void cu_clock_advance_ms(uint64_t milliseconds)
{
    clock_guard guard;
    g_clock.now_ms = saturating_add(g_clock.now_ms, milliseconds);
}

CU_API uint64_t cu_clock_waited_ms(void)
{
    clock_guard guard;
    return g_clock.waited_ms;
}

CU_API uint64_t cu_clock_wait_count(void)
{
    clock_guard guard;
    return g_clock.wait_count;
}

CU_API void cu_clock_reset_counters(void)
{
    clock_guard guard;
    g_clock.waited_ms = 0;
    g_clock.wait_count = 0;
}

} // extern "C"
