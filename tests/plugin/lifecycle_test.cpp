// SPDX-License-Identifier: MIT
// The library's one life on the statically linked core: the two flags, init-done and free.

#include <syslog.h>

#include "card_fixture.h"
#include "dsp/dsp_state.h"
#include "plugin/lifecycle.h"
#include "vantrel_c7e/dsp.h"

namespace dyntest {
namespace {

using emu_card::writes_of;

class Lifecycle : public CardTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardTest::SetUp());
        plugin_reset_lifecycle();
    }
    void TearDown() override { dsp_free(); }

    const vl_port port = vl_port_device_output(0, 0);
};

TEST_F(Lifecycle, InitWithCardLoadsWithProcessing)
{
    ASSERT_EQ(plugin_init(port, "emu"), VL_OK);
    EXPECT_TRUE(plugin_is_loaded());
    EXPECT_TRUE(plugin_is_dsp_enabled());
    EXPECT_TRUE(plugin_is_ready());
    EXPECT_TRUE(logcap::contains(LOG_INFO, "Initializing library c7e, version C7E00D"));
    EXPECT_GT(writes_of("LowCutFilter"), 0u); // the defaults ran
    EXPECT_FALSE(dsp_state.init_done);
}

TEST_F(Lifecycle, BadCardNamesFailAndLeaveLibraryUnloaded)
{
    struct Case {
        const char *card;
        const char *message;
    };
    const Case cases[] = {
        {nullptr, "Failed to set ALSA target device '(not set)'"},
        {"", "Failed to set ALSA target device ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        logcap_clear();
        EXPECT_EQ(plugin_init(port, c.card), VL_ERR_FAILED);
        EXPECT_TRUE(logcap::contains(LOG_ERR, c.message));
        EXPECT_FALSE(plugin_is_loaded());
        EXPECT_FALSE(plugin_is_dsp_enabled());
    }
    // A failed initialisation may be tried again.
    EXPECT_EQ(plugin_init(port, "emu"), VL_OK);
    EXPECT_TRUE(plugin_is_ready());
}

// The version check reports every failure to reach the program as a mismatch, so a card that
// does not answer leaves the library loaded with processing disabled.
// A version that cannot be read at all is a failed initialisation, not another program: no
// flag is set and the framework may initialise again once the card answers.
TEST_F(Lifecycle, VersionThatCannotBeReadFailsTheInitialisation)
{
    const char *const failed = "Failed to read DSP version (error: 'operation failed') - "
                               "initialisation failed";
    EXPECT_EQ(plugin_init(port, "nosuchcard"), VL_ERR_FAILED);
    EXPECT_FALSE(plugin_is_loaded());
    EXPECT_FALSE(plugin_is_dsp_enabled());
    EXPECT_TRUE(logcap::contains(LOG_ERR, failed));
    EXPECT_FALSE(logcap::contains(LOG_ERR, "Version check failed - disabling DSP processing"));

    // The version cell refused on both attempts: the same, and the card is left bypassing
    // the DSP.
    logcap_clear();
    emu_fail_reads("DCInpAlg1", 2, -EIO);
    EXPECT_EQ(plugin_init(port, "emu"), VL_ERR_FAILED);
    EXPECT_FALSE(plugin_is_loaded());
    EXPECT_FALSE(plugin_is_dsp_enabled());
    EXPECT_TRUE(logcap::contains(LOG_ERR, failed));
    char item[EMU_ITEM_NAME_MAX] = "";
    ASSERT_GE(emu_get_enum_item("DAC Playback Mux", item, sizeof item), 0);
    EXPECT_STREQ(item, "AIFIN");

    // Once the cell answers, a second initialisation loads with processing enabled.
    EXPECT_EQ(plugin_init(port, "emu"), VL_OK);
    EXPECT_TRUE(plugin_is_ready());
}

TEST_F(Lifecycle, VersionMismatchLoadsWithoutProcessing)
{
    ASSERT_EQ(emu_set_version(0xC7E00E), 0);
    EXPECT_EQ(plugin_init(port, "emu"), VL_OK);
    EXPECT_TRUE(plugin_is_loaded());
    EXPECT_FALSE(plugin_is_dsp_enabled());
    EXPECT_FALSE(plugin_is_ready());
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Version check failed - disabling DSP processing"));
    EXPECT_EQ(writes_of("LowCutFilter"), 0u); // no defaults
    plugin_init_done(port);
    EXPECT_FALSE(dsp_state.init_done);
}

TEST_F(Lifecycle, SecondInitIsRefusedAndDoesNothing)
{
    ASSERT_EQ(plugin_init(port, "emu"), VL_OK);
    emu_journal_clear();
    logcap_clear();
    EXPECT_EQ(plugin_init(port, "emu"), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{{LOG_WARNING, "Calling init when already loaded!"}}));
    EXPECT_EQ(emu_journal_size(), 0u);
}

TEST_F(Lifecycle, FailingDefaultsLeaveProcessingEnabledButNotLoaded)
{
    emu_fail_writes("LowCutFilter", 2, -EIO);
    EXPECT_EQ(plugin_init(port, "emu"), VL_ERR_FAILED);
    EXPECT_FALSE(plugin_is_loaded());
    EXPECT_TRUE(plugin_is_dsp_enabled());
}

TEST_F(Lifecycle, InitDoneWritesAmplifierGains)
{
    ASSERT_EQ(plugin_init(port, "emu"), VL_OK);
    emu_journal_clear();
    ASSERT_EQ(dsp_set_amp_gain(&port, -10.0), VL_OK);
    EXPECT_EQ(writes_of("Headphone Playback Volume"), 0u); // only recorded so far
    plugin_init_done(port);
    EXPECT_TRUE(dsp_state.init_done);
    long volume[2] = {};
    ASSERT_EQ(emu_get_values("Headphone Playback Volume", volume, 2), 2);
    EXPECT_EQ(volume[0], 47); // -10 dB above the -57 dB bottom
}

TEST_F(Lifecycle, InitDoneFailureIsOnlyLogged)
{
    ASSERT_EQ(plugin_init(port, "emu"), VL_OK);
    emu_fail_writes("Headphone Playback Volume", 10, -EIO);
    dsp_set_init_done();
    EXPECT_TRUE(dsp_state.init_done);
    EXPECT_TRUE(
        logcap::contains(LOG_WARNING, "Failed to update amplifier gains - audio might be muted"));
}

TEST_F(Lifecycle, FreeReleasesEverythingAndKeepsFlags)
{
    ASSERT_EQ(plugin_init(port, "emu"), VL_OK);
    const vl_port input = vl_port_device_input(0, 0);
    const iir_coeffs peak = {1.2, -1.9, 0.8, -1.9, 0.9};
    ASSERT_EQ(dsp_set_iir_band(&input, EQ_BLOCK_COMPENSATION, 0, 1, &peak), VL_OK);
    ASSERT_NE(dsp_state.eq_list, nullptr);
    ASSERT_NE(dsp_state.ema_timer, nullptr);

    dsp_free();
    EXPECT_EQ(dsp_state.eq_list, nullptr);
    EXPECT_EQ(dsp_state.ema_timer, nullptr);
    EXPECT_TRUE(plugin_is_loaded());
    EXPECT_TRUE(plugin_is_dsp_enabled());
    // The device is forgotten: nothing reaches the card any more.
    uint8_t word[4] = {};
    EXPECT_NE(alsa_read_bytes("DCInpAlg1", word, sizeof word), VL_OK);
    dsp_free(); // twice is harmless
}

} // namespace
} // namespace dyntest
