// SPDX-License-Identifier: MIT
// Repeated identical requests of a running session, after one pass has settled them: what each
// costs in time, and the device accesses it makes per call (counters). Where the write cache and
// the routing and level-filter skip rules apply, a repeat makes no device write. The library's
// log messages go to the benchmark's own sink (log_sink.cpp) and are counted per call.
#include <benchmark/benchmark.h>

#include <memory>

#include "support.h"

namespace {

constexpr uint64_t journal_batch = 4096;

class running_session {
  public:
    running_session()
    {
        bench::use_emulated_card();
        plugin_ = std::make_unique<bench::plugin>();
        tables_ = std::make_unique<bench::port_tables>(*plugin_);
        ok_ = bench::start_library(*plugin_, *tables_) == VL_OK;
        for (const bench::step &s : bench::session_steps())
            s.run(*tables_);
        emu_journal_clear();
    }
    bool ok() const { return ok_; }
    const bench::port_tables &tables() const { return *tables_; }

  private:
    std::unique_ptr<bench::plugin> plugin_;
    std::unique_ptr<bench::port_tables> tables_;
    bool ok_ = false;
};

void BM_RepeatedRequest(benchmark::State &state)
{
    const std::vector<bench::step> steps = bench::session_steps();
    const bench::step &s = steps[static_cast<size_t>(state.range(0))];
    running_session session;
    if (!session.ok()) {
        state.SkipWithError("initialisation failed");
        return;
    }
    uint64_t n = 0, writes = 0, accesses = 0;
    const unsigned long messages = bench::log_messages();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.run(session.tables()));
        if (++n % journal_batch == 0) {
            writes += emu_journal_count(EMU_OP_WRITE, nullptr);
            accesses += emu_access_counter();
            emu_journal_clear();
        }
    }
    writes += emu_journal_count(EMU_OP_WRITE, nullptr);
    accesses += emu_access_counter();
    state.counters["writes_per_op"] =
        benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
    state.counters["accesses_per_op"] =
        benchmark::Counter(static_cast<double>(accesses), benchmark::Counter::kAvgIterations);
    state.counters["messages_per_op"] = benchmark::Counter(
        static_cast<double>(bench::log_messages() - messages), benchmark::Counter::kAvgIterations);
    state.SetLabel(s.what);
}

BENCHMARK(BM_RepeatedRequest)
    ->DenseRange(0, static_cast<int64_t>(bench::session_steps().size()) - 1);

} // namespace
