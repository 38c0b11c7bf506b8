// SPDX-License-Identifier: MIT
// Faults the reliability work found, each pinned where it was found.
#include <cerrno>
#include <cmath>

#include "reliability_support.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/alsa_helper.h"

namespace {

class MendedFaults : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rel::fresh_library();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        emu_journal_clear();
    }
    void TearDown() override
    {
        emu_clear_faults();
        alsa_free();
    }
};

// A 0 dB input gain has nothing to hand on, so with every block refused the share rule alone
// would call it absorbed: the blocks keep whatever they held (silence, after a mute) while
// success is reported.
TEST_F(MendedFaults, InputGainWithNoBlockWrittenFails)
{
    const vl_port mic0 = vl_port_device_input_channel(0, 0, 0);
    for (const double gain_db : {0.0, -144.0, 10.0}) {
        SCOPED_TRACE(gain_db);
        emu_fail_writes(nullptr, 6, -EIO);
        logcap_clear();
        EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, gain_db), VL_ERR_FAILED);
        for (const char *line : {"Failed to write input gain block #0",
                                 "Failed to write input gain block #1",
                                 "Failed to write input gain block #2"})
            EXPECT_TRUE(logcap::contains(LOG_WARNING, line)) << line;
        emu_clear_faults();
    }
    // With the card back the same request succeeds.
    EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, 0.0), VL_OK);
}

// A block that cannot be written keeps its last word in series with the others. When that is
// not the word the request needs (a mute, or a share it no longer gets) the gain is not in
// force: VL_ERR_FAILED. A block that already holds its share keeps it, and the later blocks do
// not get that share a second time.
TEST_F(MendedFaults, InputGainBlockThatKeepsAnotherWordFails)
{
    const vl_port mic0 = vl_port_device_input_channel(0, 0, 0);
    ASSERT_EQ(alsa_helper_set_dsp_input_gain(mic0, 10.0), VL_OK);
    uint32_t w = 0;
    ASSERT_EQ(emu_get_word("Gain1940AlgNS8", 0, &w), 0);
    ASSERT_NE(w, 0x00800000u); // block 0 holds the 10 dB

    // 0 dB with block 0 refused: it still adds 10 dB.
    alsa_free();
    ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    emu_fail_writes("Gain1940AlgNS8", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, 0.0), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to write input gain block #0"));
    emu_clear_faults();

    // 10 dB again with block 0 refused: it holds its 10 dB share, so block 1 stays at unity.
    ASSERT_EQ(alsa_helper_set_dsp_input_gain(mic0, 10.0), VL_OK);
    alsa_free();
    ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    emu_journal_clear();
    emu_fail_writes("Gain1940AlgNS8", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, 10.0), VL_OK);
    ASSERT_EQ(emu_get_word("Gain1940AlgNS10", 0, &w), 0);
    EXPECT_EQ(w, 0x00800000u);
}

// A session through the port tables on a fresh card, its time virtual.
class MendedSession : public rel::FreshSession {
  protected:
    static vl_error init() { return plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME); }
    static uint32_t word_of(const char *cell)
    {
        uint32_t w = 0;
        EXPECT_EQ(emu_get_word(cell, 0, &w), 0) << cell;
        return w;
    }
};

// A refused VAD on leaves both source inputs on, which reads as the plain audio: VAD off must
// still write the pair, not take the read for the state it asks.
TEST_F(MendedSession, VadOffAfterARefusedVadOnWritesThePair)
{
    ASSERT_EQ(init(), VL_OK);
    const rel::port_tables t;
    emu_fail_writes("monomux1940ns6_1", 2, -EIO);
    EXPECT_EQ(t.in.set_vad(t.input, 1), VL_ERR_FAILED);
    emu_clear_faults();
    EXPECT_EQ(word_of("monomux1940ns6_0"), 0x00800000u);
    EXPECT_EQ(word_of("monomux1940ns6_1"), 0x00800000u);

    EXPECT_EQ(t.in.set_vad(t.input, 0), VL_OK);
    EXPECT_EQ(word_of("monomux1940ns6_0"), 0u);
    EXPECT_EQ(word_of("monomux1940ns6_1"), 0x00800000u);
}

// The configuration's hand-over refused by the card fails the initialisation, which is then
// repeated and writes it; a refused write is never reported as a loaded configuration.
TEST_F(MendedSession, ARefusedHandOverFailsTheInitialisation)
{
    ASSERT_EQ(init(), VL_OK);
    const emu_image::card_image fault_free = rel::card_snapshot();

    for (const char *cell : {"DCInpAlg5", "Gain1940AlgNS7", "SoftClipAlg1alpha"}) {
        SCOPED_TRACE(cell);
        rel::fresh_library();
        emu_fail_writes(cell, 2, -EIO);
        EXPECT_EQ(init(), VL_ERR_FAILED);
        EXPECT_FALSE(plugin_is_loaded());
        EXPECT_TRUE(rel::logged_at(LOG_ERR));
        emu_clear_faults();
        EXPECT_EQ(init(), VL_OK);
        EXPECT_EQ(rel::card_differences(fault_free, rel::card_snapshot()),
                  std::set<std::string>{});
    }
    // A value the writers refuse (not the card) stays a logged default: the load goes on.
    rel::fresh_library();
    ASSERT_EQ(init(), VL_OK);
    dsp_config.limiter.clip_setting = std::nan("");
    EXPECT_EQ(dsp_set_limiter_settings(&dsp_config.limiter), VL_ERR_INVALID);
}

// init-done has no result to give: a refused amplifier write is remembered, and the next
// request that passes the routing writes the amplifier, even when the routing is unchanged.
TEST_F(MendedSession, ARefusedAmplifierAtInitDoneIsWrittenByTheNextRouting)
{
    ASSERT_EQ(init(), VL_OK);
    const rel::port_tables t;
    t.out.init_complete(t.output);
    ASSERT_EQ(t.no_device.set_loopback_mode(t.none, 0), VL_OK);
    const emu_image::card_image fault_free = rel::card_snapshot();

    rel::fresh_library();
    ASSERT_EQ(init(), VL_OK);
    emu_fail_writes("Headphone Playback Volume", 2, -EIO);
    t.out.init_complete(t.output);
    EXPECT_TRUE(rel::logged_at(LOG_WARNING));
    emu_clear_faults();
    EXPECT_NE(rel::card_differences(fault_free, rel::card_snapshot()), std::set<std::string>{});
    EXPECT_EQ(t.no_device.set_loopback_mode(t.none, 0), VL_OK);
    EXPECT_EQ(rel::card_differences(fault_free, rel::card_snapshot()), std::set<std::string>{});
}

} // namespace
