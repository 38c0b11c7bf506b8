// SPDX-License-Identifier: MIT
// The whole initialisation on the emulated codec with the virtual clock (the 250 ms and 750 ms
// waits are skipped): the init slot, and init plus init-done, of a freshly dlopen'd plug-in
// through vl_vtable_export. Against it, from the journal of the same initialisation:
//  - InitRaw: the same element writes (and byte reads) made directly through alsa-lib on one
//    handle, find + read/write each: the limit;
//  - InitPrescribed: the alsa-lib calls that the library's interfaces prescribe for those
//    accesses (info query with every access, a simple-mixer session per enumerated control);
//  - ConfigParse: Jansson's parse of the configuration file the initialisation loads.
// Each iteration starts from a reset card and an unloaded library, with alsa-lib's configuration
// released; loading, freeing and unloading the library and closing handles are not timed.
#include <benchmark/benchmark.h>
#include <jansson.h>

#include <fstream>
#include <memory>

#include "support.h"

namespace {

void BM_Init(benchmark::State &state)
{
    const bool with_init_done = state.range(0) != 0;
    bench::use_emulated_card();
    bool ok = true;
    const unsigned long messages = bench::log_messages();
    for (auto _ : state) {
        state.PauseTiming();
        emu_reset();
        auto p = std::make_unique<bench::plugin>();
        const bench::port_tables t(*p);
        state.ResumeTiming();

        ok &= t.out.init(t.output, EMU_CARD_NAME) == VL_OK;
        if (with_init_done)
            t.out.init_complete(t.output);

        state.PauseTiming();
        p.reset(); // dsp_free, dlclose
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("initialisation failed");
    state.counters["messages"] = benchmark::Counter(
        static_cast<double>(bench::log_messages() - messages), benchmark::Counter::kAvgIterations);
    state.SetLabel(with_init_done ? "init + init-done" : "init");
}

std::vector<bench::access> initialisation_set(bool with_init_done)
{
    return bench::element_accesses(bench::initialisation_journal(with_init_done));
}

void BM_InitRaw(benchmark::State &state)
{
    const bool with_init_done = state.range(0) != 0;
    bench::use_emulated_card();
    const std::vector<bench::access> set = initialisation_set(with_init_done);
    if (set.empty()) {
        state.SkipWithError("no journal of an initialisation");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        emu_reset();
        state.ResumeTiming();

        bench::raw_card card;
        ok &= card.open();
        for (const bench::access &a : set)
            ok &= card.replay(a);

        state.PauseTiming();
        card.close();
        // As in a fresh process: the next open parses the configuration again.
        snd_config_update_free_global();
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("raw replay failed");
    state.counters["accesses"] = static_cast<double>(set.size());
    state.SetLabel(with_init_done ? "init + init-done" : "init");
}

void BM_InitPrescribed(benchmark::State &state)
{
    const bool with_init_done = state.range(0) != 0;
    bench::use_emulated_card();
    const std::vector<bench::access> set = initialisation_set(with_init_done);
    if (set.empty()) {
        state.SkipWithError("no journal of an initialisation");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        emu_reset();
        auto card = std::make_unique<bench::prescribed_card>();
        state.ResumeTiming();

        ok &= card->replay(set);

        state.PauseTiming();
        card.reset();
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("prescribed replay failed");
    state.SetLabel(with_init_done ? "init + init-done" : "init");
}

// The default and override files at the library's own paths (only those present are parsed).
void BM_ConfigParse(benchmark::State &state)
{
    bench::plugin p;
    const auto conf = p.fn<const char *(*)()>("dsp_def_get_conf_path");
    const auto user = p.fn<const char *(*)()>("dsp_def_get_user_conf_path");
    if (conf == nullptr || user == nullptr) {
        state.SkipWithError("no configuration paths");
        return;
    }
    const char *paths[] = {conf(), user()};
    int files = 0;
    for (auto _ : state) {
        files = 0;
        for (const char *path : paths) {
            json_error_t error;
            json_t *root = json_load_file(path, 0, &error);
            files += root != nullptr;
            json_decref(root);
        }
    }
    state.counters["files"] = files;
    state.SetLabel(files == 0 ? "no configuration file" : conf());
}

BENCHMARK(BM_Init)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InitRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InitPrescribed)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigParse)->Unit(benchmark::kMicrosecond);

} // namespace
