// SPDX-License-Identifier: MIT
// Where the timed initialisation's time goes: the library's init slot and its limit (the
// prescribed calls and Jansson's load of the configuration files, from the module loaded afresh
// for each run) alternate N times, each timed alone, cold against cold as in BM_InitPaired;
// their medians and means and the ratios follow. Run under the call timer
// (LD_PRELOAD=libvc7e_bench_call_timer.so), each side's time is split into the time inside
// each alsa-lib and Jansson entry point and the time outside them, its own.
// Usage: [LD_PRELOAD=.../libvc7e_bench_call_timer.so [VC7E_CALL_TIMER_GAPS=1]]
//        vc7e_bench_init_split N   (gaps: the library's time before each of its calls)
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The call timer's side switch and report, when the timer is preloaded.
using side_fn = void (*)(int);
using print_fn = void (*)(FILE *, double, double *, double *);
side_fn timer_side = nullptr;

void side(int s)
{
    if (timer_side != nullptr)
        timer_side(s);
}

// Page faults (minor) inside the timed runs of each side.
long g_faults[3];
template <typename Run> double timed_us(int which, Run &&run)
{
    struct rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    side(which);
    const auto t0 = clock_type::now();
    run();
    const auto t1 = clock_type::now();
    side(0);
    getrusage(RUSAGE_SELF, &r1);
    g_faults[which] += r1.ru_minflt - r0.ru_minflt;
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    const unsigned long n = std::strtoul(argv[1], nullptr, 10);
    timer_side = reinterpret_cast<side_fn>(dlsym(RTLD_DEFAULT, "vc7e_call_timer_side"));
    const auto timer_print =
        reinterpret_cast<print_fn>(dlsym(RTLD_DEFAULT, "vc7e_call_timer_print"));
    bench::use_emulated_card();
    const std::vector<bench::access> set =
        bench::element_accesses(bench::initialisation_journal(false));
    std::vector<std::string> files;
    bool installed = false;
    {
        const bench::plugin probe; // unloaded again before the first timed run
        files = bench::configuration_files(probe);
        installed = bench::configuration_installed(probe);
    }
    std::vector<double> lib, limit;
    bool ok = !set.empty();
    for (unsigned long i = 0; i < n && ok; ++i) {
        // Each order every other time, so that neither side always follows the other.
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (i % 2 == 0)) {
                emu_reset();
                auto p = std::make_unique<bench::plugin>();
                const bench::port_tables t(*p);
                lib.push_back(
                    timed_us(1, [&] { ok &= t.out.init(t.output, bench::card_name()) == VL_OK; }));
            } else {
                emu_reset();
                auto m = std::make_unique<bench::cold_prescribed>();
                limit.push_back(timed_us(2, [&] { ok &= m->replay(set, files); }));
            }
        }
    }
    if (bench::still_loaded(VC7E_PLUGIN_PATH) || bench::still_loaded(VC7E_PRESCRIBED_MODULE)) {
        std::fprintf(stderr, "init_split: an object stayed loaded: the sides are not both cold\n");
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "init_split: an initialisation or a replay failed\n");
        return 1;
    }
    const auto nd = static_cast<double>(n);
    std::printf("%lu initialisations each (%s)\n", n,
                installed ? "configuration installed" : "no configuration installed");
    std::printf("%-36s %10s %10s %7s\n", "whole (us)", "library", "limit", "ratio");
    std::printf("%-36s %10.2f %10.2f %7.3f\n", "median", median(lib), median(limit),
                median(lib) / median(limit));
    std::printf("%-36s %10.2f %10.2f %7.3f\n", "mean", mean(lib), mean(limit),
                mean(lib) / mean(limit));
    std::printf("%-36s %10.2f %10.2f\n", "page faults", static_cast<double>(g_faults[1]) / nd,
                static_cast<double>(g_faults[2]) / nd);
    if (timer_print != nullptr) {
        double in_lib = 0, in_limit = 0;
        timer_print(stdout, nd, &in_lib, &in_limit);
        std::printf("%-36s %10.2f %7s %10.2f\n", "inside, sum", in_lib, "", in_limit);
        std::printf("%-36s %10.2f %7s %10.2f\n", "outside (own code, mean - inside)",
                    mean(lib) - in_lib, "", mean(limit) - in_limit);
    }
    return 0;
}
