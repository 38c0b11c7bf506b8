// SPDX-License-Identifier: MIT
// The write path of one byte control on the emulated codec: a write-cache hit, an uncached write
// through the library (alsa_write_bytes of the dlopen'd plug-in), and the same element write made
// here through alsa-lib directly (find + write: the limit; find + info + write: the limit with
// the element count check that every library access makes).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "support.h"

namespace {

struct cell {
    const char *name;
    size_t bytes;
};

// A mixing word, a biquad, and the largest parameter block (a tone-control bank).
constexpr std::array<cell, 3> cells = {{
    {"monomux1940ns5_0", 4},
    {"SpEQDBand1", 20},
    {"ParamToneIndexAlgFix1_0b0", 220},
}};

// Two images of a cell that differ, so that alternating them makes every write change it.
std::array<std::vector<uint8_t>, 2> images(size_t bytes)
{
    std::vector<uint8_t> a(bytes), b(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        a[i] = static_cast<uint8_t>(i % 4 == 1 ? 0x40 : 0);
        b[i] = static_cast<uint8_t>(i % 4 == 1 ? 0x20 : 0);
    }
    return {a, b};
}

using write_fn = int (*)(const char *, const uint8_t *, size_t);
using set_device_fn = bool (*)(const char *);

class library_writes {
  public:
    library_writes()
    {
        bench::use_emulated_card();
        set_device_ = plugin_.fn<set_device_fn>("alsa_set_device_name");
        write_ = plugin_.fn<write_fn>("alsa_write_bytes");
        ok_ = set_device_ != nullptr && write_ != nullptr && set_device_(bench::card_name());
    }
    bool ok() const { return ok_; }
    int write(const cell &c, const std::vector<uint8_t> &data) const
    {
        return write_(c.name, data.data(), c.bytes);
    }

  private:
    bench::plugin plugin_;
    set_device_fn set_device_ = nullptr;
    write_fn write_ = nullptr;
    bool ok_ = false;
};

void BM_WriteCacheHit(benchmark::State &state)
{
    const cell &c = cells[static_cast<size_t>(state.range(0))];
    library_writes lib;
    const auto img = images(c.bytes);
    if (!lib.ok() || lib.write(c, img[0]) != 0) {
        state.SkipWithError("library write failed");
        return;
    }
    emu_journal_clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.write(c, img[0]));
    state.counters["device_writes"] = static_cast<double>(emu_journal_count(EMU_OP_WRITE, nullptr));
    state.SetLabel(c.name);
}

// Uncached library writes and the same writes through alsa-lib directly, timed in alternating
// batches within one run so that the machine's load weighs on all three alike. The reported
// time is the library's for a batch of 64 writes; the counters give all three per write and
// the ratios.
void BM_WritePaired(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    constexpr int batch = 64;
    const cell &c = cells[static_cast<size_t>(state.range(0))];
    library_writes lib;
    bench::raw_card card;
    const auto img = images(c.bytes);
    if (!lib.ok() || lib.write(c, img[1]) != 0 || !card.open()) {
        state.SkipWithError("library or raw write failed");
        return;
    }
    double lib_s = 0, raw_s = 0, checked_s = 0;
    bool ok = true;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int i = 0; i < batch; ++i)
            ok &= lib.write(c, img[i & 1]) == 0;
        const auto t1 = clock::now();
        for (int i = 0; i < batch; ++i)
            ok &= card.write_bytes(c.name, img[i & 1].data(), c.bytes);
        const auto t2 = clock::now();
        for (int i = 0; i < batch; ++i)
            ok &= card.write_bytes_checked(c.name, img[i & 1].data(), c.bytes);
        const auto t3 = clock::now();
        emu_journal_clear();
        const double lib_batch = std::chrono::duration<double>(t1 - t0).count();
        lib_s += lib_batch;
        raw_s += std::chrono::duration<double>(t2 - t1).count();
        checked_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(lib_batch);
    }
    if (!ok)
        state.SkipWithError("a write failed");
    const double writes = static_cast<double>(state.iterations()) * batch;
    state.counters["lib_ns"] = lib_s / writes * 1e9;
    state.counters["raw_ns"] = raw_s / writes * 1e9;
    state.counters["raw_info_ns"] = checked_s / writes * 1e9;
    state.counters["lib_over_raw"] = lib_s / raw_s;
    state.counters["lib_over_raw_info"] = lib_s / checked_s;
    state.SetLabel(c.name);
}

BENCHMARK(BM_WriteCacheHit)->DenseRange(0, cells.size() - 1);
BENCHMARK(BM_WritePaired)->DenseRange(0, cells.size() - 1)->UseManualTime();

} // namespace
