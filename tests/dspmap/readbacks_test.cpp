// SPDX-License-Identifier: MIT
#include <cmath>

#include "dspmap_fixture.h"

namespace {

using Readbacks = DspMap;

TEST_F(Readbacks, LevelOfTheMeanSquareWord)
{
    const struct {
        uint32_t word;
        double level_db;
    } cases[] = {
        {0x00000000, -96.0},
        {0x00800000, -12.0},
        {0x00200000, -18.0206},
        {0x00000001, -81.2369},
        {0x07FFFFFF, 0.0412},
        // A negative mean square is no signal: the floor, not NaN.
        {0x0F800000, -96.0},
        {0x08000000, -96.0},
    };
    for (const auto &c : cases) {
        set_cell("ReadBackAlgSigma2009", c.word);
        double level = 1234.0;
        EXPECT_EQ(alsa_helper_get_level(0, &level), VL_OK);
        EXPECT_NEAR(level, c.level_db, 1e-4) << std::hex << c.word;
    }
}

TEST_F(Readbacks, LevelChannels)
{
    double level = 1234.0;
    EXPECT_EQ(alsa_helper_get_level(-1, &level), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(alsa_helper_get_level(1, &level), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(alsa_helper_get_level(2, &level), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_get_level(-2, &level), VL_ERR_INVALID);
    EXPECT_EQ(level, 1234.0);
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, nullptr), 0u);
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Readbacks, FailedLevelReadStoresZero)
{
    emu_fail_reads("ReadBackAlgSigma2009", 2, -EIO);
    double level = 1234.0;
    EXPECT_EQ(alsa_helper_get_level(0, &level), VL_ERR_FAILED);
    EXPECT_EQ(level, 0.0);
}

TEST_F(Readbacks, MasterGainIgnoresTheSign)
{
    const struct {
        uint32_t word;
        double gain_db;
    } cases[] = {
        {0x00800000, 0.0},
        {0x0F800000, 0.0},
        {0x00400000, -6.0206},
        {0x00000000, -96.0},
    };
    for (const auto &c : cases) {
        set_cell("Gain1940AlgNS6", c.word);
        double gain = 1234.0;
        EXPECT_EQ(alsa_helper_read_master_gain(0, &gain), VL_OK);
        EXPECT_NEAR(gain, c.gain_db, 1e-4) << std::hex << c.word;
    }
}

TEST_F(Readbacks, MasterGainChannels)
{
    double gain = 1234.0;
    EXPECT_EQ(alsa_helper_read_master_gain(2, &gain), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_read_master_gain(static_cast<unsigned int>(-1), &gain), VL_ERR_INVALID);
    EXPECT_EQ(logcap_count(), 0u);
    EXPECT_EQ(alsa_helper_read_master_gain(1, &gain), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, "Blocking NULL read from ALSA with requested size 4"}}));
    EXPECT_EQ(gain, 1234.0);
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, nullptr), 0u);

    emu_fail_reads("Gain1940AlgNS6", 2, -EIO);
    EXPECT_EQ(alsa_helper_read_master_gain(0, &gain), VL_ERR_FAILED);
    EXPECT_EQ(gain, 1234.0);
}

TEST_F(Readbacks, HeadroomCountsThreeDecibelSteps)
{
    const struct {
        uint32_t word;
        double headroom_db;
    } cases[] = {
        {0x00000005, -15.0},
        {0x12345600, 0.0},
        {0x000000FF, -765.0},
        {0xFFFFFF01, -3.0},
    };
    for (const auto &c : cases) {
        set_cell("ReadBackAlgSigma2004", c.word);
        double headroom = 1234.0;
        EXPECT_EQ(alsa_helper_get_headroom_levels(&headroom), VL_OK);
        EXPECT_EQ(headroom, c.headroom_db) << std::hex << c.word;
        EXPECT_FALSE(std::signbit(headroom) && headroom == 0.0) << "zero is never -0.0";
    }
}

TEST_F(Readbacks, FailedHeadroomReadIsAPlainFailure)
{
    double headroom = 1234.0;
    ASSERT_EQ(alsa_helper_get_headroom_levels(&headroom), VL_OK);
    emu_unplug(-ENODEV);
    headroom = 1234.0;
    EXPECT_EQ(alsa_helper_get_headroom_levels(&headroom), VL_ERR_FAILED);
    EXPECT_EQ(headroom, 1234.0);
}

} // namespace
