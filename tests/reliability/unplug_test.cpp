// SPDX-License-Identifier: MIT
// The card unplugged mid-session: every operation that needs the card fails with
// VL_ERR_FAILED and an error in the log; after the replug the next operations reach the card
// again and nothing is hidden by the write cache.
#include <cerrno>

#include "reliability_support.h"
#include "session_script.h"
#include "vantrel_c7e/config.h"

namespace {

class Unplug : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cu_clock_use_virtual(true);
        rel::fresh_library();
        ASSERT_EQ(plugin_init(tables.output, EMU_CARD_NAME), VL_OK);
        (void)config_load(VC7E_SHIPPED_CONF, nullptr);
        emu_journal_clear();
        logcap_clear();
    }
    void TearDown() override
    {
        emu_replug();
        dsp_free();
    }

    std::vector<vl_error> run_all()
    {
        std::vector<vl_error> results;
        for (const rel::session_step &step : steps)
            results.push_back(step.run(tables));
        return results;
    }

    const rel::port_tables tables;
    const std::vector<rel::session_step> steps = rel::session_script();
};

// Steps that report no device failure: init-done has no result, the diagnostic dump never
// fails (it logs what it cannot read).
bool reports_no_failure(const std::string &what)
{
    return what == "init done" || what == "debug print";
}

TEST_F(Unplug, EveryOperationFailsWithErrorAndLogWhileUnplugged)
{
    for (vl_error r : run_all())
        ASSERT_EQ(r, VL_OK);
    emu_unplug(-ENODEV);
    for (const rel::session_step &step : steps) {
        logcap_clear();
        const size_t before = emu_journal_size();
        const vl_error r = step.run(tables);
        if (reports_no_failure(step.what))
            continue;
        if (r == VL_OK && emu_journal_size() == before)
            continue; // answered from the write cache without touching the device
        EXPECT_EQ(r, VL_ERR_FAILED) << step.what;
        EXPECT_TRUE(rel::logged_at(LOG_ERR)) << step.what;
    }
}

TEST_F(Unplug, UnpluggedBeforeTheFirstAccessOfAStepFailsEachStep)
{
    // Every step on its own, right after the unplug, from a warm write cache.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        rel::fresh_library();
        ASSERT_EQ(plugin_init(tables.output, EMU_CARD_NAME), VL_OK);
        (void)config_load(VC7E_SHIPPED_CONF, nullptr);
        for (size_t j = 0; j < i; ++j)
            (void)steps[j].run(tables);
        emu_unplug(-ENODEV);
        logcap_clear();
        const size_t before = emu_journal_size();
        const vl_error r = steps[i].run(tables);
        emu_replug();
        if (reports_no_failure(steps[i].what) || (r == VL_OK && emu_journal_size() == before))
            continue;
        EXPECT_EQ(r, VL_ERR_FAILED);
        EXPECT_TRUE(rel::logged_at(LOG_ERR));
        EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to open ALSA device hw:emu") ||
                    logcap::contains(LOG_ERR, "Failed to attach mixer to hw:emu"));
    }
}

TEST_F(Unplug, AfterReplugTheSessionReachesTheCardAsWithoutTheUnplug)
{
    // Without the unplug: the session twice.
    (void)run_all();
    const std::vector<vl_error> expected = run_all();
    const rel::card_image expected_card = rel::card_snapshot();

    rel::fresh_library();
    ASSERT_EQ(plugin_init(tables.output, EMU_CARD_NAME), VL_OK);
    (void)config_load(VC7E_SHIPPED_CONF, nullptr);
    (void)run_all();
    emu_unplug(-ENODEV);
    (void)run_all();
    emu_replug();
    EXPECT_EQ(run_all(), expected);
    EXPECT_EQ(rel::join(rel::card_differences(expected_card, rel::card_snapshot())), "");
}

TEST_F(Unplug, WriteRefusedWhileUnpluggedIsMadeAgainAfterReplug)
{
    tables.out.init_complete(tables.output); // amplifier gains are written from now on
    ASSERT_EQ(tables.out.set_amp_gain(tables.output, -10.0), VL_OK);
    const rel::card_image at_minus_10 = rel::card_snapshot();
    emu_unplug(-ENODEV);
    EXPECT_EQ(tables.out.set_amp_gain(tables.output, -20.0), VL_ERR_FAILED);
    emu_replug();
    // Changed on the card behind the library's back while it was away: the cache is gone,
    // so the same request is written again.
    ASSERT_EQ(tables.out.set_amp_gain(tables.output, -20.0), VL_OK);
    const rel::card_image at_minus_20 = rel::card_snapshot();
    ASSERT_FALSE(rel::card_differences(at_minus_10, at_minus_20).empty());
    ASSERT_EQ(tables.out.set_amp_gain(tables.output, -10.0), VL_OK);
    EXPECT_EQ(rel::join(rel::card_differences(at_minus_10, rel::card_snapshot())), "");
}

TEST_F(Unplug, InitialisationWithTheCardGoneFailsAndSucceedsAfterReplug)
{
    rel::fresh_library();
    emu_unplug(-ENODEV);
    const vl_error r = plugin_init(tables.output, EMU_CARD_NAME);
    // The version check cannot reach the card: a failed initialisation, nothing loaded.
    EXPECT_EQ(r, VL_ERR_FAILED);
    EXPECT_FALSE(plugin_is_loaded());
    EXPECT_FALSE(plugin_is_dsp_enabled());
    EXPECT_TRUE(logcap::contains(
        LOG_ERR, "Failed to read DSP version (error: 'operation failed') - initialisation failed"));
    EXPECT_EQ(tables.out.set_amp_gain(tables.output, -10.0), VL_ERR_NOT_READY);
    vl_gain_request gain{};
    gain.kind = VL_GAIN_KIND_GAIN;
    gain.value.gain_db = -10.0;
    EXPECT_EQ(tables.out.gain_ops[0](tables.output, &gain), VL_ERR_NOT_READY);

    // Replugged, the framework's next initialisation loads with processing enabled.
    emu_replug();
    EXPECT_EQ(plugin_init(tables.output, EMU_CARD_NAME), VL_OK);
    EXPECT_TRUE(plugin_is_dsp_enabled());
    EXPECT_EQ(tables.out.set_amp_gain(tables.output, -10.0), VL_OK);
    EXPECT_EQ(tables.out.gain_ops[0](tables.output, &gain), VL_OK);
}

} // namespace
