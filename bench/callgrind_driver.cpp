// SPDX-License-Identifier: MIT
// Loops for callgrind: each runs one kind of work N times inside vc7e_bench_measured, so that
// `valgrind --tool=callgrind --toggle-collect=vc7e_bench_measured` counts only that work (the
// setup and teardown around it stay out). scripts/bench.sh runs them and splits the counts by
// object with bench/callgrind_split.py.
// Usage: vc7e_bench_callgrind MODE N
//   write-lib CELL | write-raw CELL | write-raw-info CELL   N uncached byte writes (CELL 0..2:
//                                                           4, 20, 220 bytes)
//   init-lib | init-prescribed                              N initialisations (init slot)
//   init-prescribed-conf                                    the prescribed calls and Jansson's
//                                                           load of the configuration files
//   init-prescribed-cold | init-prescribed-conf-cold        the same from the module loaded
//                                                           afresh for each (as BM_InitPaired)
//   session                                                 N repeated passes of the session
//   cache-hit K                                             N write-cache hits with K entries
// VC7E_BENCH_PROGRAM=FILE runs them on that DSP program (emu/tools/gen-program.py makes larger
// ones) instead of the default.
#include <jansson.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

extern "C" __attribute__((noinline)) void vc7e_bench_measured(const std::function<bool()> &work,
                                                              bool *ok)
{
    *ok &= work();
}

namespace {

// A reset card, with the program of VC7E_BENCH_PROGRAM when it is set.
void reset_card()
{
    emu_reset();
    const char *program = std::getenv("VC7E_BENCH_PROGRAM");
    if (program != nullptr && program[0] != '\0' && emu_load_program(program) != 0)
        std::fprintf(stderr, "%s: %s\n", program, emu_last_error());
}

struct cell {
    const char *name;
    size_t bytes;
};
constexpr std::array<cell, 3> cells = {{
    {"monomux1940ns5_0", 4},
    {"SpEQDBand1", 20},
    {"ParamToneIndexAlgFix1_0b0", 220},
}};

using write_fn = int (*)(const char *, const uint8_t *, size_t);
using set_device_fn = bool (*)(const char *);

bool run_writes(const std::string &mode, const cell &c, unsigned long n)
{
    std::array<std::vector<uint8_t>, 2> img = {std::vector<uint8_t>(c.bytes),
                                               std::vector<uint8_t>(c.bytes)};
    for (size_t i = 1; i < c.bytes; i += 4) {
        img[0][i] = 0x40;
        img[1][i] = 0x20;
    }
    bool ok = true;
    reset_card();
    if (mode == "write-lib") {
        bench::plugin p;
        const auto set_device = p.fn<set_device_fn>("alsa_set_device_name");
        const auto write = p.fn<write_fn>("alsa_write_bytes");
        if (set_device == nullptr || write == nullptr || !set_device(EMU_CARD_NAME))
            return false;
        ok &= write(c.name, img[1].data(), c.bytes) == 0; // opens the handle
        for (unsigned long i = 0; i < n; ++i) {
            emu_journal_clear();
            vc7e_bench_measured([&] { return write(c.name, img[i & 1].data(), c.bytes) == 0; },
                                &ok);
        }
        return ok;
    }
    bench::raw_card card;
    if (!card.open())
        return false;
    const bool checked = mode == "write-raw-info";
    ok &= card.write_bytes_checked(c.name, img[1].data(), c.bytes); // as the library's first
    for (unsigned long i = 0; i < n; ++i) {
        emu_journal_clear();
        vc7e_bench_measured(
            [&] {
                return checked ? card.write_bytes_checked(c.name, img[i & 1].data(), c.bytes)
                               : card.write_bytes(c.name, img[i & 1].data(), c.bytes);
            },
            &ok);
    }
    return ok;
}

bool run_inits(const std::string &mode, unsigned long n)
{
    bool ok = true;
    if (mode == "init-lib") {
        for (unsigned long i = 0; i < n; ++i) {
            reset_card();
            auto p = std::make_unique<bench::plugin>();
            const bench::port_tables t(*p);
            vc7e_bench_measured([&] { return t.out.init(t.output, EMU_CARD_NAME) == VL_OK; }, &ok);
        }
        return ok;
    }
    const std::vector<bench::access> set =
        bench::element_accesses(bench::initialisation_journal(false));
    const std::vector<std::string> files = mode.rfind("init-prescribed-conf", 0) == 0
                                               ? bench::configuration_files(bench::plugin{})
                                               : std::vector<std::string>{};
    if (mode == "init-prescribed-cold" || mode == "init-prescribed-conf-cold") {
        for (unsigned long i = 0; i < n; ++i) {
            reset_card();
            auto module = std::make_unique<bench::cold_prescribed>();
            vc7e_bench_measured([&] { return module->replay(set, files); }, &ok);
        }
        return ok && !set.empty();
    }
    for (unsigned long i = 0; i < n; ++i) {
        reset_card();
        auto card = std::make_unique<bench::prescribed_card>();
        vc7e_bench_measured(
            [&] {
                const bool replayed = card->replay(set);
                for (const std::string &f : files) {
                    json_error_t error;
                    json_decref(json_load_file(f.c_str(), 0, &error));
                }
                return replayed;
            },
            &ok);
    }
    return ok && !set.empty();
}

// Write-cache hits on one cell with `entries` cells in the cache (the generated cells of the
// loaded program, "GenParam00000" ... of 4, 20 and 40 bytes in turn).
bool run_cache_hits(unsigned long entries, unsigned long n)
{
    bench::plugin p;
    const auto set_device = p.fn<set_device_fn>("alsa_set_device_name");
    const auto write = p.fn<write_fn>("alsa_write_bytes");
    if (set_device == nullptr || write == nullptr || !set_device(EMU_CARD_NAME))
        return false;
    const std::vector<uint8_t> data(40, 0x11);
    bool ok = true;
    static constexpr size_t sizes[] = {4, 20, 40};
    char name[32];
    for (unsigned long i = 0; i < entries; ++i) {
        std::snprintf(name, sizeof name, "GenParam%05lu", i);
        ok &= write(name, data.data(), sizes[i % 3]) == 0;
    }
    emu_journal_clear();
    for (unsigned long i = 0; i < n; ++i)
        vc7e_bench_measured([&] { return write("GenParam00001", data.data(), 20) == 0; }, &ok);
    return ok && emu_journal_size() == 0;
}

bool run_session(unsigned long n)
{
    emu_reset();
    bench::plugin p;
    const bench::port_tables t(p);
    if (bench::start_library(p, t) != VL_OK)
        return false;
    const std::vector<bench::step> steps = bench::session_steps();
    // The first pass fills the write cache; the second settles the routing and the filters.
    for (int pass = 0; pass < 2; ++pass)
        for (const bench::step &s : steps)
            s.run(t);
    bool ok = true;
    for (unsigned long i = 0; i < n; ++i) {
        emu_journal_clear();
        vc7e_bench_measured(
            [&] {
                for (const bench::step &s : steps)
                    (void)s.run(t); // some requests answer "not supported" by design
                return true;
            },
            &ok);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODE [CELL] N\n", argv[0]);
        return 2;
    }
    bench::use_emulated_card();
    const std::string mode = argv[1];
    const unsigned long n = std::strtoul(argv[argc - 1], nullptr, 10);
    bool ok = false;
    if (mode.rfind("write-", 0) == 0 && argc == 4)
        ok = run_writes(mode, cells[std::strtoul(argv[2], nullptr, 10) % cells.size()], n);
    else if (mode.rfind("init-", 0) == 0)
        ok = run_inits(mode, n);
    else if (mode == "cache-hit" && argc == 4) {
        reset_card();
        ok = run_cache_hits(std::strtoul(argv[2], nullptr, 10), n);
    } else if (mode == "session")
        ok = run_session(n);
    else
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    if (!ok)
        std::fprintf(stderr, "%s: a measured step failed\n", mode.c_str());
    return ok ? 0 : 1;
}
