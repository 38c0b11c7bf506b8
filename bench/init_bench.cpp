// SPDX-License-Identifier: MIT
// The whole initialisation on the emulated codec with the virtual clock (the 250 ms and 750 ms
// waits are skipped): the init slot, and init plus init-done, of a freshly dlopen'd plug-in
// through vl_vtable_export. Against it (InitPaired), from the journal of the same
// initialisation:
//  - raw: the same element writes (and byte reads) made directly through alsa-lib on one
//    handle, find + read/write each: the limit;
//  - raw + info: the same with the element info query and count check before every access;
//  - prescribed: the alsa-lib calls that the library's interfaces prescribe for those accesses
//    (info query with every access, a simple-mixer session per enumerated control), run from a
//    module loaded afresh for every iteration, as the plug-in is: cold against cold;
//  - prescribed + configuration: the same, then Jansson's own load of the configuration files
//    the library reads (the default and the override path), from the same fresh module: the
//    limit of the initialisation when a configuration is installed.
// HandleOpenLoad is what one handle costs before its first access; ConfigParse is Jansson's
// parse of the configuration file that the initialisation loads.
// Each iteration starts from a reset card and an unloaded library, with alsa-lib's configuration
// released; loading, freeing and unloading the library and closing handles are not timed.
#include <benchmark/benchmark.h>
#include <jansson.h>

#include <chrono>
#include <memory>
#include <string>

#include "perf_counters.h"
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

        ok &= t.out.init(t.output, bench::card_name()) == VL_OK;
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

using seconds = std::chrono::duration<double>;
using clock_type = std::chrono::steady_clock;

// Times `run` between a reset card before it and `after` (untimed) after it, and counts its
// events in `counters`.
template <typename Run, typename After>
double timed(bench::perf_counters &counters, Run &&run, After &&after)
{
    emu_reset();
    counters.start();
    const auto t0 = clock_type::now();
    run();
    const auto t1 = clock_type::now();
    counters.stop();
    after();
    return seconds(t1 - t0).count();
}

// Each event the kernel counted for the library and for its limit, per initialisation.
void report_events(benchmark::State &state, const bench::perf_counters &lib,
                   const bench::perf_counters &limit, const char *limit_name)
{
    const double n = static_cast<double>(state.iterations());
    for (size_t i = 0; i < bench::event_names.size(); ++i) {
        const auto e = static_cast<bench::event>(i);
        if (!lib.available(e))
            continue;
        const std::string name = bench::event_names[i];
        state.counters["lib_" + name] = static_cast<double>(lib.total(e)) / n;
        state.counters[limit_name + ("_" + name)] = static_cast<double>(limit.total(e)) / n;
    }
}

// The library's initialisation and its limits, one after the other in every iteration, so that
// the machine's load weighs on all of them alike (the order below). The reported time is the
// library's; the counters give each variant per initialisation (microseconds) and the ratios.
void BM_InitPaired(benchmark::State &state)
{
    const bool with_init_done = state.range(0) != 0;
    bench::use_emulated_card();
    const std::vector<bench::access> set = initialisation_set(with_init_done);
    if (set.empty()) {
        state.SkipWithError("no journal of an initialisation");
        return;
    }
    const auto release = [] { snd_config_update_free_global(); };
    double lib_s = 0, raw_s = 0, info_s = 0, prescribed_s = 0, prescribed_conf_s = 0;
    const std::vector<std::string> files = bench::configuration_files(bench::plugin{});
    const std::vector<std::string> no_files;
    bench::perf_counters lib_events, raw_events, prescribed_events, conf_events;
    bool ok = true;
    const auto run_library = [&] {
        emu_reset();
        auto p = std::make_unique<bench::plugin>();
        auto t = std::make_unique<bench::port_tables>(*p);
        const double lib = timed(
            lib_events,
            [&] {
                ok &= t->out.init(t->output, bench::card_name()) == VL_OK;
                if (with_init_done)
                    t->out.init_complete(t->output);
            },
            [&] {
                t.reset();
                p.reset(); // dsp_free, dlclose
            });
        lib_s += lib;
        return lib;
    };
    const auto run_prescribed = [&](bool with_files) {
        auto prescribed = std::make_unique<bench::cold_prescribed>();
        ok &= prescribed->loaded();
        (with_files ? prescribed_conf_s : prescribed_s) += timed(
            with_files ? conf_events : prescribed_events,
            [&] { ok &= prescribed->replay(set, with_files ? files : no_files); },
            [&] { prescribed.reset(); });
    };
    unsigned long iteration = 0;
    for (auto _ : state) {
        for (const bool checked : {false, true}) {
            bench::raw_card card;
            const double raw = timed(
                raw_events,
                [&] {
                    ok &= card.open();
                    for (const bench::access &a : set)
                        ok &= card.replay(a, checked);
                },
                [&] {
                    card.close();
                    release();
                });
            (checked ? info_s : raw_s) += raw;
        }
        // The cold runs, in an order that turns every three iterations. A run that directly
        // follows a replay of the same calls finds alsa-lib, the emulated codec and the heap
        // as that replay left them, warmer than after other work. So the library and its limit
        // with the configuration's load (the figure's own) each follow the raw replays once and
        // a full initialisation's calls twice in three, and that limit never follows its twin
        // without the files (which may follow it: that only makes the other limit warmer).
        switch (iteration++ % 3) {
        case 0:
            state.SetIterationTime(run_library());
            run_prescribed(true);
            run_prescribed(false);
            break;
        case 1:
            run_prescribed(true);
            run_prescribed(false);
            state.SetIterationTime(run_library());
            break;
        default:
            run_prescribed(false);
            state.SetIterationTime(run_library());
            run_prescribed(true);
            break;
        }
    }
    if (!ok)
        state.SkipWithError("an initialisation or a replay failed");
    if (bench::still_loaded(VC7E_PLUGIN_PATH) || bench::still_loaded(VC7E_PRESCRIBED_MODULE))
        state.SkipWithError("an object stayed loaded after dlclose: the sides are not both cold");
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_us"] = lib_s / n * 1e6;
    state.counters["raw_us"] = raw_s / n * 1e6;
    state.counters["raw_info_us"] = info_s / n * 1e6;
    state.counters["prescribed_us"] = prescribed_s / n * 1e6;
    state.counters["lib_over_raw"] = lib_s / raw_s;
    state.counters["prescribed_conf_us"] = prescribed_conf_s / n * 1e6;
    state.counters["lib_over_prescribed"] = lib_s / prescribed_s;
    state.counters["lib_over_prescribed_conf"] = lib_s / prescribed_conf_s;
    state.counters["accesses"] = static_cast<double>(set.size());
    report_events(state, lib_events, prescribed_events, "prescribed");
    report_events(state, lib_events, conf_events, "prescribed_conf");
    const bench::plugin p;
    state.SetLabel(std::string(with_init_done ? "init + init-done" : "init") +
                   (bench::configuration_installed(p) ? ", configuration installed"
                                                      : ", no configuration installed"));
}

// What every handle costs before its first access: open, load of the element list, close. /0
// releases alsa-lib's configuration after each, as the library does, so every open parses it
// and loads the card's ctl plug-in again; /1 keeps it cached, for comparison.
void BM_HandleOpenLoad(benchmark::State &state)
{
    const bool release = state.range(0) == 0;
    bench::use_emulated_card();
    bool ok = true;
    for (auto _ : state) {
        bench::raw_card card;
        ok &= card.open();
        card.close();
        if (release)
            snd_config_update_free_global();
    }
    snd_config_update_free_global();
    state.SetLabel(release ? "configuration released" : "configuration kept");
    if (!ok)
        state.SkipWithError("snd_hctl_open failed");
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
BENCHMARK(BM_InitPaired)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleOpenLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfigParse)->Unit(benchmark::kMicrosecond);

} // namespace
