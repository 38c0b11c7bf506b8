// SPDX-License-Identifier: MIT
// Hardware and software event counts of this thread around a piece of work (perf_event_open):
// instructions, cycles, branch and instruction-cache misses, page faults. Where the kernel
// refuses an event (no PMU in a VM, perf_event_paranoid), that count stays unavailable and
// the others are still taken.
#ifndef VC7E_BENCH_PERF_COUNTERS_H
#define VC7E_BENCH_PERF_COUNTERS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace bench {

enum class event { instructions, cycles, branch_misses, icache_misses, page_faults, count };
inline constexpr std::array<const char *, static_cast<std::size_t>(event::count)> event_names = {
    "instructions", "cycles", "branch_misses", "icache_misses", "page_faults"};

class perf_counters {
  public:
    perf_counters();
    ~perf_counters();
    perf_counters(const perf_counters &) = delete;
    perf_counters &operator=(const perf_counters &) = delete;

    void start();
    // Adds what was counted since start() to the totals.
    void stop();
    bool available(event e) const { return fds_[index(e)] >= 0; }
    // Total counted between every start() and its stop().
    uint64_t total(event e) const { return totals_[index(e)]; }

  private:
    static std::size_t index(event e) { return static_cast<std::size_t>(e); }
    std::array<int, static_cast<std::size_t>(event::count)> fds_{};
    std::array<uint64_t, static_cast<std::size_t>(event::count)> at_start_{}, totals_{};
};

} // namespace bench

#endif
