// SPDX-License-Identifier: MIT
// The write path of one byte control on the emulated codec: a write-cache hit, an uncached write
// through the library (alsa_write_bytes of the dlopen'd plug-in), and the same element write made
// here through alsa-lib directly (find + write: the limit; find + info + write: the limit with
// the element count check that every library access makes).
#include <benchmark/benchmark.h>

#include <array>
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

// The journal keeps every access; clearing it now and then keeps the emulator's cost per access
// flat over a long run (the same for every variant measured).
constexpr uint64_t journal_batch = 4096;

using write_fn = int (*)(const char *, const uint8_t *, size_t);
using set_device_fn = bool (*)(const char *);

class library_writes {
public:
    library_writes()
    {
        bench::use_emulated_card();
        set_device_ = plugin_.fn<set_device_fn>("alsa_set_device_name");
        write_ = plugin_.fn<write_fn>("alsa_write_bytes");
        ok_ = set_device_ != nullptr && write_ != nullptr && set_device_(EMU_CARD_NAME);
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

void BM_WriteUncached(benchmark::State &state)
{
    const cell &c = cells[static_cast<size_t>(state.range(0))];
    library_writes lib;
    const auto img = images(c.bytes);
    if (!lib.ok() || lib.write(c, img[1]) != 0) {
        state.SkipWithError("library write failed");
        return;
    }
    uint64_t n = 0;
    int failed = 0;
    for (auto _ : state) {
        failed |= lib.write(c, img[n & 1]);
        if (++n % journal_batch == 0)
            emu_journal_clear();
    }
    if (failed != 0)
        state.SkipWithError("library write failed");
    state.SetLabel(c.name);
}

void BM_WriteRaw(benchmark::State &state)
{
    const cell &c = cells[static_cast<size_t>(state.range(0))];
    bench::use_emulated_card();
    bench::raw_card card;
    const auto img = images(c.bytes);
    if (!card.open()) {
        state.SkipWithError("snd_hctl_open failed");
        return;
    }
    uint64_t n = 0;
    bool ok = true;
    for (auto _ : state) {
        ok &= card.write_bytes(c.name, img[n & 1].data(), c.bytes);
        if (++n % journal_batch == 0)
            emu_journal_clear();
    }
    if (!ok)
        state.SkipWithError("raw write failed");
    state.SetLabel(c.name);
}

void BM_WriteRawChecked(benchmark::State &state)
{
    const cell &c = cells[static_cast<size_t>(state.range(0))];
    bench::use_emulated_card();
    bench::raw_card card;
    const auto img = images(c.bytes);
    if (!card.open()) {
        state.SkipWithError("snd_hctl_open failed");
        return;
    }
    uint64_t n = 0;
    bool ok = true;
    for (auto _ : state) {
        ok &= card.write_bytes_checked(c.name, img[n & 1].data(), c.bytes);
        if (++n % journal_batch == 0)
            emu_journal_clear();
    }
    if (!ok)
        state.SkipWithError("raw write failed");
    state.SetLabel(c.name);
}

BENCHMARK(BM_WriteCacheHit)->DenseRange(0, cells.size() - 1);
BENCHMARK(BM_WriteUncached)->DenseRange(0, cells.size() - 1);
BENCHMARK(BM_WriteRaw)->DenseRange(0, cells.size() - 1);
BENCHMARK(BM_WriteRawChecked)->DenseRange(0, cells.size() - 1);

} // namespace
