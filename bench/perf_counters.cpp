// SPDX-License-Identifier: MIT
#include "perf_counters.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace bench {

namespace {

// Opens one perf_event descriptor per event for the calling thread, on whatever CPU it runs, and
// turns counter readings into totals. The constructor opens the descriptors, start() notes each
// reading and stop() adds the difference, so each stop() needs a start() before it. A refused
// event keeps a negative descriptor, reads as 0 and leaves its total at 0.
int open_event(uint32_t type, uint64_t config)
{
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = type;
    attr.config = config;
    // The software event also counts what happens in kernel mode; the hardware events count user
    // code only.
    attr.exclude_kernel = type == PERF_TYPE_SOFTWARE ? 0 : 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

uint64_t read_count(int fd)
{
    uint64_t value = 0;
    if (fd < 0 || read(fd, &value, sizeof value) != sizeof value)
        return 0;
    return value;
}

} // namespace

perf_counters::perf_counters()
{
    fds_[index(event::instructions)] = open_event(PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS);
    fds_[index(event::cycles)] = open_event(PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES);
    fds_[index(event::branch_misses)] = open_event(PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_MISSES);
    fds_[index(event::icache_misses)] = open_event(
        PERF_TYPE_HW_CACHE, PERF_COUNT_HW_CACHE_L1I | (PERF_COUNT_HW_CACHE_OP_READ << 8) |
                                (PERF_COUNT_HW_CACHE_RESULT_MISS << 16));
    fds_[index(event::page_faults)] = open_event(PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS);
}

perf_counters::~perf_counters()
{
    for (const int fd : fds_)
        if (fd >= 0)
            close(fd);
}

void perf_counters::start()
{
    for (size_t i = 0; i < fds_.size(); ++i)
        at_start_[i] = read_count(fds_[i]);
}

void perf_counters::stop()
{
    // The counters run on from their opening, so only the difference matters: 500 at start() and
    // 720 at stop() add 220.
    for (size_t i = 0; i < fds_.size(); ++i)
        totals_[i] += read_count(fds_[i]) - at_start_[i];
}

} // namespace bench
