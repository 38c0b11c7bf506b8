// SPDX-License-Identifier: MIT
// The access-count and memory report: device accesses of the initialisation and of every request
// of a scripted session (first pass, identical repeat, changed values) against the minimum, the
// cells whose bytes actually changed, from the emulated codec's journal; heap in use after the
// initialisation and its growth over 100000 requests, the heap blocks a repeated identical
// request allocates; the size of the shared object.
// Usage: vc7e_bench_report [operations]   (default 100000)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "memory.h"
#include "support.h"

namespace {

struct measured {
    vl_error result = VL_OK;
    bench::access_counts counts;
};

template <typename Fn> measured measure(Fn &&run)
{
    emu_journal_clear();
    measured m;
    m.result = run();
    m.counts = bench::count_accesses(bench::journal());
    return m;
}

void print_header(const char *title)
{
    std::printf("\n%s\n", title);
    std::printf("  %-30s %6s %8s %8s %8s %6s %8s %4s\n", "request", "writes", "changing",
                "same:byt", "same:int", "reads", "accesses", "rc");
}

void print_row(const char *what, const measured &m)
{
    const bench::access_counts &c = m.counts;
    std::printf("  %-30s %6zu %8zu %8zu %8zu %6zu %8zu %4d\n", what, c.writes, c.changing,
                c.unchanged_bytes, c.unchanged_values, c.reads, c.total(), m.result);
}

struct totals {
    bench::access_counts sum;
    size_t requests = 0;
    void add(const measured &m)
    {
        const bench::access_counts &c = m.counts;
        sum.opens += c.opens;
        sum.loads += c.loads;
        sum.reads += c.reads;
        sum.writes += c.writes;
        sum.enum_names += c.enum_names;
        sum.changing += c.changing;
        sum.unchanged_bytes += c.unchanged_bytes;
        sum.unchanged_values += c.unchanged_values;
        sum.refused += c.refused;
        sum.bus_us += c.bus_us;
        sum.bus_unchanged_bytes_us += c.bus_unchanged_bytes_us;
        ++requests;
    }
    void print() const
    {
        print_row("total", measured{VL_OK, sum});
        const auto per = [this](size_t n) {
            return static_cast<double>(n) / static_cast<double>(requests);
        };
        std::printf("  per request: %.2f writes (minimum %.2f: the changing ones), %.2f "
                    "accesses; unchanged byte writes %zu\n",
                    per(sum.writes), per(sum.changing), per(sum.total()), sum.unchanged_bytes);
        std::printf("  I2C bus at 400 kHz (estimate): %.2f ms per request, %.2f ms of it byte "
                    "writes of bytes the DSP held\n",
                    sum.bus_us / 1e3 / static_cast<double>(requests),
                    sum.bus_unchanged_bytes_us / 1e3 / static_cast<double>(requests));
    }
};

using pass_fn = measured (*)(const bench::step &, const bench::port_tables &);

measured run_once(const bench::step &s, const bench::port_tables &t)
{
    return measure([&] { return s.run(t); });
}

// The second of two identical calls in a row.
measured run_twice(const bench::step &s, const bench::port_tables &t)
{
    s.run(t);
    return measure([&] { return s.run(t); });
}

totals run_pass(const char *title, const std::vector<bench::step> &steps,
                const bench::port_tables &t, pass_fn fn = run_once)
{
    print_header(title);
    totals sum;
    for (const bench::step &s : steps) {
        const measured m = fn(s, t);
        print_row(s.what, m);
        sum.add(m);
    }
    sum.print();
    return sum;
}

void report_initialisation()
{
    std::printf("== Initialisation on a reset card (virtual clock) ==\n");
    std::printf("(changing: writes that changed the control, the minimum; same:byt / same:int: "
                "writes that left a byte / an integer, boolean or enumerated control as it "
                "was; accesses: opens, loads, reads, writes and enum item queries)\n");
    const std::vector<bench::access> init_journal = bench::initialisation_journal(false);
    const std::vector<bench::access> raw = bench::element_accesses(init_journal);
    print_header("Device accesses");
    emu_reset();
    bench::plugin p;
    const bench::port_tables t(p);
    const measured init = measure([&] { return t.out.init(t.output, bench::card_name()); });
    print_row("init slot", init);
    const measured done = measure([&] {
        t.out.init_complete(t.output);
        return VL_OK;
    });
    print_row("init-done slot", done);
    std::printf("  I2C bus at 400 kHz (estimate): init slot %.1f ms (%.1f ms of it byte writes of "
                "bytes the DSP held), init-done %.1f ms\n",
                init.counts.bus_us / 1e3, init.counts.bus_unchanged_bytes_us / 1e3,
                done.counts.bus_us / 1e3);
    t.out.free();
    std::printf("  raw replay of the init slot: open + load + %zu element accesses (its "
                "writes and byte reads)\n",
                raw.size());

    // The prescribed replay must make the same device accesses as the library, or its time
    // is no limit of the library's.
    emu_reset();
    emu_journal_clear();
    {
        bench::prescribed_card card;
        card.replay(raw);
    }
    const bench::access_counts replayed = bench::count_accesses(bench::journal());
    const bench::access_counts library = bench::count_accesses(init_journal);
    std::printf("  prescribed replay of the init slot: %zu opens, %zu loads, %zu reads, %zu "
                "writes, %zu item queries; the library: %zu, %zu, %zu, %zu, %zu (%s)\n",
                replayed.opens, replayed.loads, replayed.reads, replayed.writes,
                replayed.enum_names, library.opens, library.loads, library.reads, library.writes,
                library.enum_names,
                replayed.opens == library.opens && replayed.loads == library.loads &&
                        replayed.reads == library.reads && replayed.writes == library.writes &&
                        replayed.enum_names == library.enum_names
                    ? "the same"
                    : "DIFFERENT");
}

void report_session()
{
    std::printf("\n== Scripted session after initialisation and init-done ==\n");
    emu_reset();
    bench::plugin p;
    const bench::port_tables t(p);
    if (bench::start_library(p, t) != VL_OK) {
        std::printf("  initialisation failed\n");
        return;
    }
    const std::vector<bench::step> same = bench::session_steps();
    run_pass("First pass", same, t);
    const totals twice =
        run_pass("Each request again at once (the second call)", same, t, run_twice);
    const totals again = run_pass("The whole session again, identical", same, t);
    run_pass("Changed values", bench::session_steps_alternate(), t);
    run_pass("Changed back", same, t);
    std::printf("\nIdentical repeats: %zu writes in %zu requests (%zu changing, %zu unchanged "
                "byte writes; %zu integer/boolean writes, which never use the write cache)\n",
                twice.sum.writes, twice.requests, twice.sum.changing, twice.sum.unchanged_bytes,
                twice.sum.unchanged_values);
    std::printf("Session repeated: %zu writes in %zu requests (%zu changing, %zu unchanged byte "
                "writes, %zu integer/boolean)\n",
                again.sum.writes, again.requests, again.sum.changing, again.sum.unchanged_bytes,
                again.sum.unchanged_values);
}

// Runs `operations` requests, cycling through the passes, with the journal cleared after each
// request (the emulator keeps it, not the library).
void run_requests(const bench::port_tables &t, const std::vector<std::vector<bench::step>> &passes,
                  unsigned long operations)
{
    unsigned long done = 0;
    for (size_t pass = 0; done < operations; ++pass)
        for (const bench::step &s : passes[pass % passes.size()]) {
            if (done++ == operations)
                break;
            s.run(t);
            emu_journal_clear();
        }
}

struct heap_point {
    size_t bytes = bench::heap_in_use();
    int64_t blocks = bench::live_blocks();
    uint64_t allocations = bench::allocation_count();
};

void print_heap(const char *what, const heap_point &from, const heap_point &to)
{
    std::printf("  %-44s %+9zd bytes %+6jd blocks\n", what,
                static_cast<ssize_t>(to.bytes - from.bytes),
                static_cast<intmax_t>(to.blocks - from.blocks));
}

void print_allocations(const heap_point &from, const heap_point &to, unsigned long operations)
{
    std::printf("  %-44s %9.2f allocations per request\n", "",
                static_cast<double>(to.allocations - from.allocations) /
                    static_cast<double>(operations));
}

void report_memory(unsigned long operations)
{
    std::printf("\n== Memory ==\n");
    std::printf("(bytes: mallinfo2 in-use chunks and mmapped blocks; blocks: allocations not "
                "yet freed, counted exactly)\n");
    emu_reset();
    const heap_point before_load;
    auto p = std::make_unique<bench::plugin>();
    const bench::port_tables t(*p);
    const heap_point after_load;
    if (bench::start_library(*p, t) != VL_OK) {
        std::printf("  initialisation failed\n");
        return;
    }
    emu_journal_clear();
    const heap_point after_init;
    print_heap("dlopen of the plug-in", before_load, after_load);
    print_heap("in use after initialisation and init-done", after_load, after_init);

    const std::vector<bench::step> same = bench::session_steps();
    const std::vector<bench::step> other = bench::session_steps_alternate();
    // First pass: every request once with each value set.
    run_requests(t, {same, other}, same.size() + other.size());
    const heap_point after_first;
    print_heap("first pass of the session (both value sets)", after_init, after_first);

    char what[64];
    run_requests(t, {same}, operations);
    const heap_point after_identical;
    std::snprintf(what, sizeof what, "growth over %lu identical requests", operations);
    print_heap(what, after_first, after_identical);
    print_allocations(after_first, after_identical, operations);

    run_requests(t, {other, same}, operations);
    const heap_point after_changing;
    std::snprintf(what, sizeof what, "growth over %lu requests, values alternating", operations);
    print_heap(what, after_identical, after_changing);
    print_allocations(after_identical, after_changing, operations);

    p.reset();
    const heap_point after_free;
    print_heap("after dsp_free and dlclose, against before", before_load, after_free);

    // More whole lives: load, initialise, a session, free, unload. What the first life left
    // (alsa-lib's and the emulator's own one-time buffers) is not left again. The emulated card
    // keeps the storage of the handles a life closed until it is reset (the next life's reset
    // gives it back), so every life is measured from one reset of the card to the next; the
    // last row shows that storage, without the reset.
    const auto life = [&] {
        bench::plugin again;
        const bench::port_tables tables(again);
        if (bench::start_library(again, tables) == VL_OK)
            run_requests(tables, {same, other}, same.size() + other.size());
    };
    emu_reset();
    const heap_point before_life;
    life();
    emu_reset();
    print_heap("another whole life, load to unload", before_life, heap_point{});
    for (int i = 0; i < 100; ++i) {
        life();
        emu_reset();
    }
    print_heap("100 more lives, against before the second", before_life, heap_point{});
    life();
    emu_journal_clear();
    print_heap("one more, the card not reset after it", before_life, heap_point{});
}

// Heap blocks that one request allocates when it is made a third time in a row (settled: the
// write cache and the skip rules have seen it), per request of the session. The journal is
// cleared first and keeps its capacity, so the emulator allocates nothing either.
void report_request_allocations()
{
    std::printf("\n== Heap blocks allocated by a repeated identical request ==\n");
    emu_reset();
    bench::plugin p;
    const bench::port_tables t(p);
    if (bench::start_library(p, t) != VL_OK) {
        std::printf("  initialisation failed\n");
        return;
    }
    uint64_t total = 0;
    const std::vector<bench::step> same = bench::session_steps();
    for (const bench::step &s : same) {
        s.run(t);
        s.run(t);
        emu_journal_clear();
        const uint64_t before = bench::allocation_count();
        s.run(t);
        const uint64_t made = bench::allocation_count() - before;
        total += made;
        std::printf("  %-30s %3ju\n", s.what, static_cast<uintmax_t>(made));
    }
    std::printf("  %-30s %3ju in %zu requests\n", "all", static_cast<uintmax_t>(total),
                same.size());
}

void report_shared_object()
{
    std::printf("\n== Shared object ==\n");
    std::error_code ec;
    const std::filesystem::path so = std::filesystem::canonical(VC7E_PLUGIN_FILE, ec);
    const auto size = std::filesystem::file_size(so, ec);
    if (ec) {
        std::printf("  %s: not found\n", VC7E_PLUGIN_FILE);
        return;
    }
    std::printf("  %s: %ju bytes\n", so.c_str(), static_cast<uintmax_t>(size));
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned long operations = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    bench::use_emulated_card();
    {
        const bench::plugin p;
        std::printf("Configuration: %s\n\n",
                    bench::configuration_installed(p)
                        ? "the installed default file, read by the initialisation"
                        : "none installed; the initialisation runs without one, the sessions "
                          "load the repository's shipped file after it");
    }
    report_initialisation();
    report_session();
    report_memory(operations);
    report_request_allocations();
    report_shared_object();
    return 0;
}
