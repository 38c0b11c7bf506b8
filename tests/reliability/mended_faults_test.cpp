// SPDX-License-Identifier: MIT
// Faults the reliability work found, each pinned where it was found.
#include <cerrno>

#include "reliability_support.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"

namespace {

class mended : public ::testing::Test {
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
TEST_F(mended, InputGainWithNoBlockWrittenFails)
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

} // namespace
