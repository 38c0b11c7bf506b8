// SPDX-License-Identifier: MIT
// Processing-block switches, the readback level filter and the settling timer.
#include "dsp_fixture.h"

namespace dsptest {
namespace {

using SwitchTest = DspCore;

// Checks DSP switches, the readback level filter and the settling timer by comparing return codes,
// the writes that reached the emulated card and the copies kept in dsp_state. A change goes to the
// device first and is recorded in dsp_state only when the write succeeds, so the failure cases
// look for the old state afterwards. A successful filter write also arms ema_timer, whose length
// the last test measures on the emulated clock. The tables that count writes call fresh() before
// each case.
TEST_F(SwitchTest, SwitchesWithoutControlOnlyRecord)
{
    for (int id : {0, 1, 2, 3, 6, 7, 8, 9}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dsp_apply_switch(id, true, true), VL_OK);
        EXPECT_TRUE(dsp_state.switch_enabled[id]);
        EXPECT_TRUE(dsp_state.switch_muted[id]);
    }
    // Checked once after the loop, so a write caused by one of the eight ids would show here.
    EXPECT_TRUE(written().empty());
}

TEST_F(SwitchTest, SwitchesWithMuxAreWrittenThenRecorded)
{
    struct Case {
        int id;
        const char *on_cell;
        const char *off_cell;
    };
    for (const Case &c : {Case{4, "monomux1940ns5_0", "monomux1940ns5_1"},
                          Case{5, "monomux1940ns8_0", "monomux1940ns8_1"},
                          Case{10, "monomux1940ns1_0", "monomux1940ns1_1"}}) {
        SCOPED_TRACE(c.id);
        fresh();
        EXPECT_EQ(dsp_apply_switch(c.id, true, false), VL_OK);
        // The comparison includes the order: the _0 cell is written before the _1 cell. Enabling
        // leaves them at 1 and 0.
        EXPECT_EQ(written(), (std::vector<std::string>{c.on_cell, c.off_cell}));
        EXPECT_DOUBLE_EQ(cell(c.on_cell), 1.0);
        EXPECT_DOUBLE_EQ(cell(c.off_cell), 0.0);
        EXPECT_TRUE(dsp_state.switch_enabled[c.id]);
        EXPECT_FALSE(dsp_state.switch_muted[c.id]);
    }
}

TEST_F(SwitchTest, FailedWriteRecordsNothing)
{
    // Starts as enabled and then asks for disabled, so a value recorded by mistake would differ
    // from the one expected below.
    dsp_state.switch_enabled[4] = true;
    // The failing cell is the second of the pair, so an accepted first write alone must not count
    // as success.
    emu_fail_writes("monomux1940ns5_1", 10, -EIO);
    EXPECT_NE(dsp_apply_switch(4, false, false), VL_OK);
    EXPECT_TRUE(dsp_state.switch_enabled[4]);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to disable switch Compressor"));
}

TEST_F(SwitchTest, SwitchIdOutsideTableIsRefused)
{
    // The table holds ids 0 to 10, so -1 and 11 are the nearest ids outside it on either side.
    for (int id : {-1, 11, 1000}) {
        EXPECT_EQ(dsp_apply_switch(id, true, false), VL_ERR_INVALID);
        dsp_record_switch(id, true, true); // must not touch memory outside the table
    }
    EXPECT_TRUE(written().empty());
}

// ALSA's own negative codes (here: the card is gone) never leave DSP control as such.
TEST_F(SwitchTest, DeviceErrorsAreReportedAsFailed)
{
    emu_unplug(-ENODEV);
    ASSERT_TRUE(alsa_set_device_name("emu"));
    EXPECT_EQ(dsp_apply_switch(4, true, false), VL_ERR_FAILED);
    EXPECT_FALSE(dsp_state.switch_enabled[4]);
    EXPECT_EQ(dsp_result(-ENODEV), VL_ERR_FAILED);
    // A positive number that is no library code also becomes VL_ERR_FAILED, while a real library
    // code, as in the next check, passes through unchanged.
    EXPECT_EQ(dsp_result(4), VL_ERR_FAILED);
    EXPECT_EQ(dsp_result(VL_ERR_BAD_CHANNEL), VL_ERR_BAD_CHANNEL);
    emu_replug();
}

using LevelFilterTest = DspCore;

TEST_F(LevelFilterTest, WritesOnlyWhenTheFilterMustChange)
{
    struct Case {
        const char *what;
        level_filter_settings applied;
        level_filter_settings wanted;
        bool tone;
        bool force;
        vl_error result;
        bool writes;
    };
    // Settings are {mode, frequency}, with mode 0 peaking, 1 high-pass and 2 flat. Force rewrites
    // an equal filter but does not lift the refusal while the tone runs.
    const Case cases[] = {
        {"flat unchanged, new frequency", {2, 100}, {2, 500}, false, false, VL_OK, false},
        {"high-pass unchanged", {1, 0}, {1, 0}, false, false, VL_OK, false},
        {"flat unchanged, forced", {2, 0}, {2, 0}, false, true, VL_OK, true},
        {"flat forced while tone runs", {2, 0}, {2, 0}, true, true, VL_ERR_NOT_SUPPORTED, false},
        {"peaking, same frequency", {0, 1000}, {0, 1000}, true, false, VL_OK, false},
        {"peaking, same frequency, forced", {0, 1000}, {0, 1000}, true, true, VL_OK, true},
        {"peaking, new frequency", {0, 1000}, {0, 440}, true, false, VL_OK, true},
        {"to flat while tone runs", {0, 1000}, {2, 1000}, true, false, VL_ERR_NOT_SUPPORTED, false},
        {"to high-pass while tone runs", {0, 1000}, {1, 1000}, true, false, VL_ERR_NOT_SUPPORTED,
         false},
        {"to high-pass", {2, 0}, {1, 0}, false, false, VL_OK, true},
        {"to peaking while tone runs", {2, 0}, {0, 1000}, true, false, VL_OK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // The timer must be gone before each case, because a non-null pointer afterwards is taken
        // as proof that this case armed it.
        cu_timer_free(dsp_state.ema_timer);
        dsp_state.ema_timer = nullptr;
        dsp_state.level_filter_applied = c.applied;
        dsp_state.level_filter = c.wanted;
        dsp_state.routing.tone_generator = c.tone;

        EXPECT_EQ(dsp_update_level_filter(c.force), c.result);
        EXPECT_EQ(writes_of("RbLFilter"), c.writes ? 1u : 0u);
        // Without a write the applied copy stays, even on VL_OK: the first row wants 500 Hz but
        // keeps 100.
        const level_filter_settings expect = c.writes ? c.wanted : c.applied;
        EXPECT_EQ(dsp_state.level_filter_applied.mode, expect.mode);
        EXPECT_EQ(dsp_state.level_filter_applied.frequency_hz, expect.frequency_hz);
        // Every write re-arms the settling timer.
        EXPECT_EQ(dsp_state.ema_timer != nullptr, c.writes);
    }
}

TEST_F(LevelFilterTest, FailedWriteKeepsTheAppliedCopy)
{
    dsp_state.level_filter = {1, 0};
    emu_fail_writes("RbLFilter", 10, -EIO);
    EXPECT_NE(dsp_update_level_filter(false), VL_OK);
    EXPECT_EQ(dsp_state.level_filter_applied.mode, 2u);
    EXPECT_EQ(dsp_state.ema_timer, nullptr);
}

TEST_F(LevelFilterTest, SettlingTimerRunsFor750Milliseconds)
{
    dsp_start_ema_timer();
    ASSERT_NE(dsp_state.ema_timer, nullptr);
    cu_timer *first = dsp_state.ema_timer;
    // With 500 ms gone, a timer that was not re-armed would have only 250 ms left instead of the
    // 750 expected below.
    cu_clock_advance_ms(500);
    dsp_start_ema_timer(); // re-armed, not replaced
    EXPECT_EQ(dsp_state.ema_timer, first);
    cu_clock_reset_counters();
    EXPECT_TRUE(cu_timer_wait(dsp_state.ema_timer));
    EXPECT_EQ(cu_clock_waited_ms(), 750u);
    EXPECT_EQ(logcap_count(), 0u);
}

} // namespace
} // namespace dsptest
