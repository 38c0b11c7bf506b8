// SPDX-License-Identifier: MIT
// Device access number k fails, once or twice in a row, for every k of the initialisation, of
// the configuration load and of a scripted session through the port tables (every kind of
// operation). A single failure must be absorbed by the retry; a double failure must surface as
// an error (or, where the operation only logs it, as a logged error); afterwards the next
// operation and a renewed initialisation succeed and leave the card as a run without faults
// does.
#include <cerrno>
#include <functional>

#include "reliability_support.h"
#include "session_script.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"

namespace {

using rel::access;
using rel::card_image;

constexpr int fault_code = -EIO;

// "Failed to read DSP version (error: '...') - initialisation failed", whatever the error.
bool version_unread_logged()
{
    const std::string head = "Failed to read DSP version (error: '";
    const std::string tail = "') - initialisation failed";
    for (const logcap::entry &e : logcap::entries())
        if (e.priority == LOG_ERR && e.text.rfind(head, 0) == 0 && e.text.size() > tail.size() &&
            e.text.compare(e.text.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

struct init_baseline {
    std::vector<access> accesses;
    card_image card;
};

vl_error init_library() { return plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME); }

init_baseline run_init_baseline()
{
    rel::fresh_library();
    emu_journal_clear();
    EXPECT_EQ(init_library(), VL_OK);
    return {rel::journal_accesses(), rel::card_snapshot()};
}

class FaultSweep : public rel::FreshSession {
  protected:
    void fail(unsigned long k, unsigned int n, const access &a, const std::string &what)
    {
        ++failures_;
        if (failures_ <= 40)
            ADD_FAILURE() << "access " << k << " (" << rel::op_name(a.op) << " " << a.name
                          << (a.mixer ? ", mixer" : "") << ") failing " << n << "x: " << what;
    }
    unsigned long failures_ = 0;
};

// ---- initialisation --------------------------------------------------------------------

using fail_fn = std::function<void(unsigned long, const access &, const std::string &)>;

void sweep_init(unsigned int n, const fail_fn &fail)
{
    const init_baseline base = run_init_baseline();
    ASSERT_GT(base.accesses.size(), 10U);
    // Accesses up to the version cell's read belong to the version check.
    unsigned long version_read = 0;
    for (size_t i = 0; i < base.accesses.size() && version_read == 0; ++i)
        if (base.accesses[i].op == EMU_OP_READ && base.accesses[i].name == "DCInpAlg1")
            version_read = i + 1;
    unsigned long runs = 0;
    for (unsigned long k = 1; k <= base.accesses.size(); k += rel::sweep_stride()) {
        const access &a = base.accesses[k - 1];
        rel::fresh_library();
        emu_journal_clear();
        emu_fail_access(k, n, fault_code);
        const vl_error r = init_library();
        const card_image after = rel::card_snapshot();
        const std::set<std::string> changed = rel::card_differences(base.card, after);
        ++runs;
        if (std::getenv("VC7E_SWEEP_TRACE") != nullptr) {
            std::printf("k=%lu n=%u %s %s%s r=%d loaded=%d dsp=%d changed=[%s]\n", k, n,
                        rel::op_name(a.op), a.name.c_str(), a.mixer ? " (mixer)" : "", r,
                        plugin_is_loaded(), plugin_is_dsp_enabled(), rel::join(changed).c_str());
            for (const logcap::entry &e : logcap::entries())
                if (e.priority <= LOG_WARNING)
                    std::printf("    [%d] %s\n", e.priority, e.text.c_str());
        }

        const bool ready = r == VL_OK && plugin_is_loaded() && plugin_is_dsp_enabled();
        const bool in_version_check = k <= version_read;
        if (n == 1 && !a.mixer) {
            // The retry absorbs it: nothing differs from a run without faults.
            if (!ready)
                fail(k, a, "single failure not absorbed, result " + std::to_string(r));
            else if (!changed.empty())
                fail(k, a, "single failure lost writes: " + rel::join(changed));
        } else if (r == VL_OK && plugin_is_loaded() && !plugin_is_dsp_enabled()) {
            // Only a version word that was read and differs disables processing; a fault
            // never changes the word, so a fault is a failed initialisation instead.
            fail(k, a, "a fault disabled processing for the life of the process");
        } else if (r != VL_OK) {
            if (in_version_check && !version_unread_logged())
                fail(k, a, "version check failed without its message");
            if (r != VL_ERR_FAILED)
                fail(k, a, "failed with " + std::to_string(r) + " instead of VL_ERR_FAILED");
            if (!rel::logged_at(LOG_ERR))
                fail(k, a, "failed with " + std::to_string(r) + " but logged no error");
            if (plugin_is_loaded())
                fail(k, a, "failed but the loaded flag is set");
        } else if (!changed.empty()) {
            // Every step of the initialisation, the configuration's hand-over included, fails
            // it when the card did not take a write.
            fail(k, a, "success reported but the card differs: " + rel::join(changed));
        }

        // The fault is gone: a renewed initialisation succeeds and gives the fault-free card.
        emu_clear_faults();
        std::set<std::string> set_by_next;
        if (!plugin_is_loaded()) {
            const vl_error again = init_library();
            if (again != VL_OK)
                fail(k, a, "renewed initialisation failed with " + std::to_string(again));
        } else {
            // Loaded: the next operation works (with processing disabled only the gain slot
            // does, on the codec's own volume).
            const rel::port_tables t;
            vl_gain_request gain{};
            gain.kind = VL_GAIN_KIND_GAIN;
            gain.value.gain_db = -12.0;
            emu_journal_clear();
            const vl_error next = t.out.gain_ops[0](t.output, &gain);
            if (next != VL_OK)
                fail(k, a, "next operation failed with " + std::to_string(next));
            const vl_error guarded = t.out.set_amp_gain(t.output, -12.0);
            if (guarded != (plugin_is_dsp_enabled() ? VL_OK : VL_ERR_NOT_READY))
                fail(k, a, "amplifier gain answered " + std::to_string(guarded));
            for (const access &w : rel::journal_accesses())
                if (w.op == EMU_OP_WRITE)
                    set_by_next.insert(w.name);
            dsp_free();
            plugin_reset_lifecycle();
            if (init_library() != VL_OK)
                fail(k, a, "renewed initialisation failed");
        }
        std::set<std::string> still = rel::card_differences(base.card, rel::card_snapshot());
        for (const std::string &cell : set_by_next)
            still.erase(cell);
        if (!still.empty())
            fail(k, a, "after recovery the card differs: " + rel::join(still));
    }
    std::printf("initialisation: %zu accesses, %lu runs with %u failure(s) each\n",
                base.accesses.size(), runs, n);
}

TEST_F(FaultSweep, InitialisationAbsorbsEverySingleFailure)
{
    sweep_init(1, [this](unsigned long k, const access &a, const std::string &w) {
        fail(k, 1, a, w);
    });
}

TEST_F(FaultSweep, InitialisationReportsEveryDoubleFailure)
{
    sweep_init(2, [this](unsigned long k, const access &a, const std::string &w) {
        fail(k, 2, a, w);
    });
}

// ---- configuration load with the shipped file -------------------------------------------

// The configuration step of the initialisation, with a real file: it never fails, and what
// it cannot write it logs; loaded again without the fault it leaves the fault-free card.
// An initialised library that loads its configuration again from scratch: no enhancements,
// no write cache, so every setting reaches the card.
void before_configuration()
{
    rel::fresh_library();
    ASSERT_EQ(init_library(), VL_OK);
    config_free();
    ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    logcap_clear();
    emu_journal_clear();
}

void sweep_configuration(unsigned int n, const fail_fn &fail)
{
    before_configuration();
    ASSERT_EQ(config_load(VC7E_SHIPPED_CONF, nullptr), VL_OK);
    const std::vector<access> accesses = rel::journal_accesses();
    const card_image base_card = rel::card_snapshot();
    ASSERT_GT(accesses.size(), 2U);

    for (unsigned long k = 1; k <= accesses.size(); k += rel::sweep_stride()) {
        const access &a = accesses[k - 1];
        before_configuration();
        emu_fail_access(k, n, fault_code);
        // A single failure is retried by the control access; a write the card refused twice
        // fails the load, which must then not answer VL_OK.
        const vl_error r = config_load(VC7E_SHIPPED_CONF, nullptr);
        if (n == 1 && r != VL_OK)
            fail(k, a, "configuration load failed");
        const std::set<std::string> changed =
            rel::card_differences(base_card, rel::card_snapshot());
        if (n == 1 && !changed.empty())
            fail(k, a, "single failure lost writes: " + rel::join(changed));
        if (r == VL_OK && !changed.empty())
            fail(k, a, "VL_OK but the card lost writes: " + rel::join(changed));
        if (n == 2 && !rel::logged_at(LOG_ERR))
            fail(k, a, "double failure not logged as an error");

        emu_clear_faults();
        config_free();
        (void)config_load(VC7E_SHIPPED_CONF, nullptr);
        const std::set<std::string> still =
            rel::card_differences(base_card, rel::card_snapshot());
        if (!still.empty())
            fail(k, a, "loaded again, the card differs: " + rel::join(still));
    }
    std::printf("configuration: %zu accesses, swept with %u failure(s) each\n", accesses.size(),
                n);
}

TEST_F(FaultSweep, ConfigurationLoadSurvivesEverySingleAndDoubleFailure)
{
    for (unsigned int n = 1; n <= 2; ++n)
        sweep_configuration(n, [this, n](unsigned long k, const access &a, const std::string &w) {
            fail(k, n, a, w);
        });
}

// ---- session through the port tables ----------------------------------------------------

struct session_run {
    std::vector<vl_error> results;
    std::vector<unsigned long> last_access; // counted accesses at the end of each step
};

session_run run_session(const rel::port_tables &t, const std::vector<rel::session_step> &steps)
{
    session_run run;
    for (const rel::session_step &step : steps) {
        run.results.push_back(step.run(t));
        run.last_access.push_back(emu_access_counter());
    }
    return run;
}

// An initialised library with the shipped configuration, so enhancements exist.
void start_session()
{
    rel::fresh_library();
    ASSERT_EQ(init_library(), VL_OK);
    (void)config_load(VC7E_SHIPPED_CONF, nullptr);
    logcap_clear();
    emu_journal_clear();
}

void sweep_session(unsigned int n, const fail_fn &fail)
{
    const rel::port_tables t;
    const std::vector<rel::session_step> steps = rel::session_script();

    start_session();
    const session_run base = run_session(t, steps);
    const std::vector<access> accesses = rel::journal_accesses();
    const card_image base_card = rel::card_snapshot();
    emu_journal_clear();
    const session_run base_again = run_session(t, steps);
    const card_image base_again_card = rel::card_snapshot();
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(base.results[i], VL_OK) << steps[i].what;
    ASSERT_GT(accesses.size(), 20U);

    unsigned long runs = 0;
    for (unsigned long k = 1; k <= accesses.size(); k += rel::sweep_stride()) {
        const access &a = accesses[k - 1];
        size_t s = 0;
        while (s + 1 < steps.size() && base.last_access[s] < k)
            ++s;
        const std::string where = " in step '" + steps[s].what + "'";

        if (const char *only = std::getenv("VC7E_SWEEP_ONLY");
            only != nullptr && std::strtoul(only, nullptr, 10) != k)
            continue;
        start_session();
        emu_fail_access(k, n, fault_code);
        const session_run run = run_session(t, steps);
        if (std::getenv("VC7E_SWEEP_TRACE") != nullptr) {
            for (size_t i = 0; i < steps.size(); ++i)
                std::printf("  step %-26s %d (fault-free %d)\n", steps[i].what.c_str(),
                            run.results[i], base.results[i]);
            for (const logcap::entry &e : logcap::entries())
                if (e.priority <= LOG_WARNING)
                    std::printf("    [%d] %s\n", e.priority, e.text.c_str());
        }
        const card_image card = rel::card_snapshot();
        const std::set<std::string> changed = rel::card_differences(base_card, card);
        ++runs;

        if (n == 1 && !a.mixer) {
            for (size_t i = 0; i < steps.size(); ++i)
                if (run.results[i] != base.results[i])
                    fail(k, a, "single failure" + where + " changed step '" + steps[i].what +
                                   "' to " + std::to_string(run.results[i]));
            if (!changed.empty())
                fail(k, a, "single failure" + where + " lost writes: " + rel::join(changed));
        } else {
            if (run.results[s] != VL_OK && !rel::logged_at(LOG_ERR))
                fail(k, a, "failure" + where + " not logged as an error");
            if (run.results[s] == VL_OK && !rel::logged_error_or_warning())
                fail(k, a, "failure" + where + " neither reported nor logged");
            if (run.results[s] != VL_OK && run.results[s] != VL_ERR_FAILED &&
                run.results[s] != VL_ERR_NOT_FOUND)
                fail(k, a, "failure" + where + " answered " + std::to_string(run.results[s]));
            // The fault is used up: the next step answers as without faults.
            if (s + 1 < steps.size() && run.results[s + 1] != base.results[s + 1])
                fail(k, a, "step after the failure ('" + steps[s + 1].what + "') answered " +
                               std::to_string(run.results[s + 1]));
        }

        // With the fault gone the whole session again reaches the card: results and card as
        // in the second fault-free run, so nothing is hidden by a stale write cache.
        emu_clear_faults();
        const session_run again = run_session(t, steps);
        for (size_t i = 0; i < steps.size(); ++i)
            if (again.results[i] != base_again.results[i])
                fail(k, a, "after the fault, step '" + steps[i].what + "' answered " +
                               std::to_string(again.results[i]));
        // Two-way communication that cannot read the source selector fails without touching
        // the routing, so nothing is left for a later "off" to miss.
        const std::set<std::string> still =
            rel::card_differences(base_again_card, rel::card_snapshot());
        if (!still.empty())
            fail(k, a, "after the fault the session leaves the card different: " +
                           rel::join(still));
    }
    std::printf("session: %zu steps, %zu accesses, %lu runs with %u failure(s) each\n",
                steps.size(), accesses.size(), runs, n);
}

TEST_F(FaultSweep, SessionAbsorbsEverySingleFailure)
{
    sweep_session(1, [this](unsigned long k, const access &a, const std::string &w) {
        fail(k, 1, a, w);
    });
}

TEST_F(FaultSweep, SessionReportsEveryDoubleFailure)
{
    sweep_session(2, [this](unsigned long k, const access &a, const std::string &w) {
        fail(k, 2, a, w);
    });
}

} // namespace
