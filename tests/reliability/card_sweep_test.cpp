// SPDX-License-Identifier: MIT
// The card, not only the answer: access k of the initialisation, and of every request of a
// scripted session, fails N times in a row (N = 1, 2, 3, 16), with each of -EIO, -EBUSY,
// -ENODEV and -EAGAIN. (a) A request that answers VL_OK leaves every cell it sets as a run
// without faults does. (b) Asked again once the card has recovered, it fails or leaves the whole
// card as a fault-free run that asks it twice. (c) The request after it, fault-free, answers
// VL_OK only with the cells it sets as a fault-free run has them, with the refused request or
// without it. One test case per N and code, so that they run in parallel.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reliability_support.h"
#include "session_script.h"

namespace {

using rel::access;
using rel::card_image;

struct fault_case {
    unsigned int n;
    int code;
};

std::string case_name(const ::testing::TestParamInfo<fault_case> &info)
{
    const char *code = info.param.code == -EIO      ? "EIO"
                       : info.param.code == -EBUSY  ? "EBUSY"
                       : info.param.code == -ENODEV ? "ENODEV"
                                                    : "EAGAIN";
    return std::string(code) + "_x" + std::to_string(info.param.n);
}

std::vector<fault_case> all_cases()
{
    std::vector<fault_case> cases;
    for (const int code : {-EIO, -EBUSY, -ENODEV, -EAGAIN})
        for (const unsigned int n : {1U, 2U, 3U, 16U})
            cases.push_back({n, code});
    return cases;
}

vl_error init_library() { return plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME); }

// An initialised library with the shipped configuration, so enhancements exist.
void start_session()
{
    rel::fresh_library();
    ASSERT_EQ(init_library(), VL_OK);
    (void)config_load(VC7E_SHIPPED_CONF, nullptr);
    logcap_clear();
    emu_journal_clear();
}

std::set<std::string> differing(const card_image &want, const card_image &have,
                                const std::set<std::string> &cells)
{
    std::set<std::string> out;
    for (const std::string &cell : cells) {
        const auto w = want.find(cell);
        const auto h = have.find(cell);
        if (w == want.end() || h == have.end() || w->second != h->second)
            out.insert(cell);
    }
    return out;
}

class CardSweep : public ::testing::TestWithParam<fault_case> {
  protected:
    void SetUp() override { cu_clock_use_virtual(true); }
    void TearDown() override
    {
        emu_clear_faults();
        dsp_free();
    }

    void fail(const std::string &where, const std::string &what)
    {
        ++failures_;
        if (failures_ <= 40)
            ADD_FAILURE() << where << ": " << what;
    }
    unsigned long failures_ = 0;
};

TEST_P(CardSweep, InitialisationAnswersForTheCard)
{
    const fault_case fc = GetParam();
    rel::fresh_library();
    emu_journal_clear();
    ASSERT_EQ(init_library(), VL_OK);
    const std::vector<access> accesses = rel::journal_accesses();
    const card_image base = rel::card_snapshot();

    for (unsigned long k = 1; k <= accesses.size(); k += rel::sweep_stride()) {
        const access &a = accesses[k - 1];
        const std::string where = "init access " + std::to_string(k) + " (" +
                                  rel::op_name(a.op) + " " + a.name + ")";
        rel::fresh_library();
        emu_journal_clear();
        emu_fail_access(k, fc.n, fc.code);
        const vl_error r = init_library();
        if (r == VL_OK) {
            for (const std::string &cell : rel::card_differences(base, rel::card_snapshot()))
                fail(where, "VL_OK but " + cell + " differs");
        }
        emu_clear_faults();
        if (plugin_is_loaded()) {
            // A loaded library refuses a second initialisation; a new process starts afresh.
            dsp_free();
            plugin_reset_lifecycle();
        }
        const vl_error again = init_library();
        if (again == VL_OK) {
            const std::set<std::string> still = rel::card_differences(base, rel::card_snapshot());
            if (!still.empty())
                fail(where, "initialised again, the card differs: " + rel::join(still));
        } else if (r == VL_OK || a.op == EMU_OP_OPEN || a.op == EMU_OP_LOAD || a.op == EMU_OP_READ ||
                   a.op == EMU_OP_WRITE) {
            fail(where, "with the card back the initialisation answered " + std::to_string(again));
        }
    }
}

struct session_base {
    std::vector<vl_error> results;
    std::vector<unsigned long> last_access; // access counter at the end of each step
    std::vector<card_image> after;          // the card after each step
    std::vector<std::set<std::string>> sets; // cells each step writes
};

session_base run_base(const rel::port_tables &t, const std::vector<rel::session_step> &steps)
{
    session_base b;
    start_session();
    for (const rel::session_step &step : steps) {
        b.results.push_back(step.run(t));
        b.last_access.push_back(emu_access_counter());
        b.after.push_back(rel::card_snapshot());
    }
    const std::vector<access> all = rel::journal_accesses();
    for (size_t s = 0; s < steps.size(); ++s) {
        std::set<std::string> cells;
        for (unsigned long i = s == 0 ? 0 : b.last_access[s - 1]; i < b.last_access[s]; ++i)
            if (all[i].op == EMU_OP_WRITE)
                cells.insert(all[i].name);
        b.sets.push_back(std::move(cells));
    }
    return b;
}

void run_prefix(const rel::port_tables &t, const std::vector<rel::session_step> &steps,
                size_t count)
{
    start_session();
    for (size_t i = 0; i < count; ++i)
        (void)steps[i].run(t);
}

TEST_P(CardSweep, EveryRequestAnswersForTheCard)
{
    const fault_case fc = GetParam();
    const rel::port_tables t;
    const std::vector<rel::session_step> steps = rel::session_script();
    const session_base base = run_base(t, steps);
    for (size_t s = 0; s < steps.size(); ++s)
        ASSERT_EQ(base.results[s], VL_OK) << steps[s].what;

    // The fault-free card after each request asked twice in a row.
    std::vector<card_image> twice;
    for (size_t s = 0; s < steps.size(); ++s) {
        run_prefix(t, steps, s + 1);
        EXPECT_EQ(steps[s].run(t), VL_OK) << steps[s].what << " asked twice";
        twice.push_back(rel::card_snapshot());
    }

    // The fault-free card after each next request with the one before it left out: what the
    // next request sets when the refused one had no effect at all.
    std::vector<card_image> skipped;
    for (size_t s = 0; s + 1 < steps.size(); ++s) {
        run_prefix(t, steps, s);
        (void)steps[s + 1].run(t);
        skipped.push_back(rel::card_snapshot());
    }

    const unsigned long total = base.last_access.back();
    size_t s = 0;
    unsigned long runs = 0;
    for (unsigned long k = 1; k <= total; k += rel::sweep_stride()) {
        while (base.last_access[s] < k)
            ++s;
        const unsigned long first = s == 0 ? 0 : base.last_access[s - 1];
        if (k <= first)
            continue; // a step without accesses
        const std::string where =
            "'" + steps[s].what + "', its access " + std::to_string(k - first);

        run_prefix(t, steps, s);
        emu_fail_access(k - first, fc.n, fc.code);
        const vl_error r = steps[s].run(t);
        ++runs;
        // The init-done slot answers nothing: its amplifier failure is only logged, and the
        // next request that writes the amplifier makes it good (checked by (b) below).
        if (r == VL_OK && steps[s].what != "init done") {
            const std::set<std::string> wrong =
                differing(base.after[s], rel::card_snapshot(), base.sets[s]);
            if (!wrong.empty())
                fail(where, "VL_OK but the card differs in " + rel::join(wrong));
        }

        emu_clear_faults();
        const vl_error again = steps[s].run(t);
        if (again == VL_OK) {
            const std::set<std::string> still = rel::card_differences(twice[s], rel::card_snapshot());
            if (!still.empty())
                fail(where, "asked again, VL_OK but the card differs in " + rel::join(still));
        }

        // (c) The next request, fault-free, after the refused one: VL_OK means each cell it sets
        // holds what it holds when the refused request took effect, or when it had none;
        // whatever the refused one left half-written must not pass for either.
        if (s + 1 < steps.size()) {
            run_prefix(t, steps, s);
            emu_fail_access(k - first, fc.n, fc.code);
            (void)steps[s].run(t);
            emu_clear_faults();
            const vl_error next = steps[s + 1].run(t);
            ++runs;
            if (next == VL_OK) {
                const card_image have = rel::card_snapshot();
                std::set<std::string> wrong;
                for (const std::string &cell :
                     differing(base.after[s + 1], have, base.sets[s + 1]))
                    if (differing(skipped[s], have, {cell}).size() == 1)
                        wrong.insert(cell);
                if (!wrong.empty())
                    fail(where + ", then '" + steps[s + 1].what + "'",
                         "VL_OK but the card differs in " + rel::join(wrong));
            }
        }
    }
    std::printf("session: %zu requests, %lu accesses, %lu runs, %u fault(s) of %d each\n",
                steps.size(), total, runs, fc.n, fc.code);
}

INSTANTIATE_TEST_SUITE_P(Faults, CardSweep, ::testing::ValuesIn(all_cases()), case_name);

} // namespace
