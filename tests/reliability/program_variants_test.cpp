// SPDX-License-Identifier: MIT
// DSP programs that differ from the one the library was built for: every control of the
// program missing, grown by one element and shrunk by one, each run through the initialisation
// and a whole session through the port tables. Every result is checked against the log: a
// result that differs from the run on the right program is VL_ERR_FAILED with an error logged
// in that step, a step that reached the changed control and answered VL_OK logged the failure,
// no variant loads with processing disabled (the version word is never what changed), and
// nothing is left open afterwards.
#include <string>
#include <vector>

#include "reliability_support.h"
#include "session_script.h"
#include "vantrel_c7e/config.h"

namespace {

struct variant {
    std::string cell;
    enum { missing, grown, shrunk } kind;
};

std::string describe(const variant &v)
{
    static const char *const kinds[] = {"missing", "grown", "shrunk"};
    return v.cell + " " + kinds[v.kind];
}

// Applied to the freshly reset card before the library opens it; false when the emulator has
// no such variant (a single-element control cannot shrink).
bool apply(const variant &v)
{
    emu_control_info info{};
    if (emu_control_get_info(v.cell.c_str(), &info) != 0)
        return false;
    switch (v.kind) {
    case variant::missing: return emu_program_remove(v.cell.c_str()) == 0;
    case variant::grown: return emu_program_set_count(v.cell.c_str(), info.count + 1) == 0;
    default: return info.count > 1 && emu_program_set_count(v.cell.c_str(), info.count - 1) == 0;
    }
}

struct step_record {
    std::string what;
    vl_error result;
    size_t log_from, log_to;
    std::set<std::string> reached;  // controls of every access the step made
    std::set<std::string> accepted; // controls of the accesses that succeeded
};

bool logged_between(const step_record &s, int priority, const std::string &needle)
{
    for (size_t i = s.log_from; i < s.log_to; ++i)
        if (logcap_priority(i) <= priority &&
            std::string(logcap_text(i)).find(needle) != std::string::npos)
            return true;
    return false;
}

// The initialisation (with the shipped configuration), then the session while it is ready.
std::vector<step_record> run(const rel::port_tables &t,
                             const std::vector<rel::session_step> &steps)
{
    std::vector<step_record> out;
    emu_journal_clear();
    logcap_clear();
    const auto record = [&out](const std::string &what, vl_error r, size_t log_from,
                               size_t journal_from) {
        step_record s{what, r, log_from, logcap_count(), {}, {}};
        for (size_t i = journal_from; i < emu_journal_size(); ++i) {
            const emu_access *a = emu_journal_at(i);
            s.reached.insert(a->name);
            if (a->result >= 0)
                s.accepted.insert(a->name);
        }
        out.push_back(std::move(s));
    };

    vl_error r = plugin_init(t.output, EMU_CARD_NAME);
    if (r == VL_OK)
        (void)config_load(VC7E_SHIPPED_CONF, nullptr);
    record("initialisation", r, 0, 0);
    if (!plugin_is_ready())
        return out;
    t.out.init_complete(t.output);
    for (const rel::session_step &step : steps) {
        const size_t log_from = logcap_count();
        const size_t journal_from = emu_journal_size();
        r = step.run(t);
        record("step '" + step.what + "'", r, log_from, journal_from);
    }
    return out;
}

// What is wrong with a variant's run, measured against the right program's.
std::vector<std::string> check(const std::vector<step_record> &base,
                               const std::vector<step_record> &run, const std::string &cell)
{
    std::vector<std::string> problems;
    if (run[0].result == VL_OK && !plugin_is_dsp_enabled())
        problems.push_back("loaded with processing disabled");
    for (size_t i = 0; i < run.size(); ++i) {
        const step_record &s = run[i];
        if (s.result != base[i].result && s.result != VL_ERR_FAILED)
            problems.push_back(s.what + " answered " + std::to_string(s.result));
        if (s.result != VL_OK && !logged_between(s, LOG_ERR, ""))
            problems.push_back(s.what + " answered " + std::to_string(s.result) +
                               " without an error in the log");
        // The right program's run reached the cell here and this one could not use it: a
        // success must at least say so.
        // "Input Select" that cannot be read means an analogue input, without a message.
        const bool lost = base[i].reached.count(cell) != 0 && s.accepted.count(cell) == 0 &&
                          cell != "Input Select";
        if (lost && s.result == VL_OK && !logged_between(s, LOG_WARNING, cell))
            problems.push_back(s.what + " could not use " + cell +
                               " and answered VL_OK without a word in the log");
    }
    // A cell the right program's run never reaches changes nothing.
    bool used = false;
    for (const step_record &s : base)
        used = used || s.reached.count(cell) != 0;
    for (size_t i = 0; !used && i < run.size(); ++i)
        if (run[i].result != base[i].result)
            problems.push_back(run[i].what + " changed its result, but " + cell +
                               " is not used");
    return problems;
}

TEST(ProgramVariants, EveryCellMissingGrownAndShrunkIsReportedHonestly)
{
    cu_clock_use_virtual(true);
    const rel::port_tables t;
    const std::vector<rel::session_step> steps = rel::session_script();

    rel::fresh_library();
    const std::vector<step_record> base = run(t, steps);
    ASSERT_EQ(base.size(), steps.size() + 1);
    for (const step_record &s : base)
        ASSERT_EQ(s.result, VL_OK) << s.what;

    std::vector<std::string> cells;
    for (size_t i = 0; i < emu_control_count(); ++i)
        cells.emplace_back(emu_control_name(i));

    size_t variants = 0;
    size_t failed_inits = 0;
    size_t problems_total = 0;
    unsigned long k = 0;
    for (const std::string &cell : cells) {
        for (const auto kind : {variant::missing, variant::grown, variant::shrunk}) {
            if (k++ % rel::sweep_stride() != 0)
                continue;
            const variant v{cell, kind};
            rel::fresh_library();
            if (!apply(v))
                continue;
            ++variants;
            const std::vector<step_record> r = run(t, steps);
            if (r[0].result != VL_OK)
                ++failed_inits;
            std::vector<std::string> problems = check(base, r, cell);
            dsp_free();
            if (emu_open_handles() != 0)
                problems.push_back(std::to_string(emu_open_handles()) + " handles left open");
            for (const std::string &p : problems)
                if (++problems_total <= 40)
                    ADD_FAILURE() << describe(v) << ": " << p;
        }
    }
    std::printf("program variants: %zu run, %zu failed the initialisation\n", variants,
                failed_inits);
    EXPECT_GT(variants, 300u / rel::sweep_stride());
}

} // namespace
