// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "vantrel_c7e/util.h"

namespace {

TEST(PeakingFilter, NarrowBandPassAt1kHz)
{
    double b0 = 9, b1 = 9, b2 = 9, a1 = 9, a2 = 9;
    util_sigma_peaking_filter(48000, 1000, &b0, &b1, &b2, &a1, &a2);
    EXPECT_NEAR(b0, 0.0064840, 5e-8);
    EXPECT_EQ(b1, 0.0);
    EXPECT_EQ(b2, -b0);
    EXPECT_NEAR(a1, -1.9700327, 5e-8);
    EXPECT_NEAR(a2, 0.9870320, 5e-8);
}

TEST(PeakingFilter, NullOutputsAreSkipped)
{
    double b0 = 9, a2 = 9;
    util_sigma_peaking_filter(48000, 1000, &b0, nullptr, nullptr, nullptr, &a2);
    EXPECT_NEAR(b0, 0.0064840, 5e-8);
    EXPECT_NEAR(a2, 0.9870320, 5e-8);
}

TEST(CompressorCurve, GateKneeAndRatio)
{
    // Gate -90 dB, threshold -30 dB, ratio 4.
    const struct {
        double input;
        double out_db;
        double out_gain;
    } cases[] = {
        {-93.0, -144.0, 6.3096e-08}, {-90.0, -144.0, 6.3096e-08}, {-89.0, -89.0, 1.0},
        {-50.0, -50.0, 1.0},         {-30.0, -30.0, 1.0},         {-20.0, -27.5, 0.42170},
        {6.0, -21.0, 0.044668},
    };
    for (const auto &c : cases) {
        double db = 0, gain = 0;
        util_calc_comp_table_entry(&db, &gain, c.input, -90.0, -30.0, 4.0);
        EXPECT_DOUBLE_EQ(db, c.out_db) << c.input;
        EXPECT_NEAR(gain, c.out_gain, c.out_gain * 1e-4) << c.input;
    }
}

TEST(CompressorCurve, GateAboveThresholdSilencesUpToTheGate)
{
    double db = 0, gain = 0;
    util_calc_comp_table_entry(&db, &gain, -10.0, -10.0, -30.0, 4.0);
    EXPECT_EQ(db, -144.0);
    util_calc_comp_table_entry(&db, &gain, -9.0, -10.0, -30.0, 4.0);
    EXPECT_DOUBLE_EQ(db, -24.75);
    util_calc_comp_table_entry(nullptr, &gain, -50.0, -90.0, -30.0, 4.0);
    EXPECT_EQ(gain, 1.0);
}

} // namespace
