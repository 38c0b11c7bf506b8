// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bytes.h"
#include "vantrel_c7e/util.h"

namespace {

TEST(TimeConstants, AttackHasAFloorAt087Ms)
{
    for (double t : {-5.0, 0.0, 0.5, 0.87})
        EXPECT_DOUBLE_EQ(util_calc_attack(t), 0.049058106655353484) << t;
    EXPECT_DOUBLE_EQ(util_calc_attack(1.0), 0.04254690518999138);
    EXPECT_NEAR(util_calc_attack(10.0), 0.0041754, 1e-7);
    EXPECT_LT(util_calc_attack(0.88), 0.049058106655353484);
}

TEST(TimeConstants, Release)
{
    EXPECT_NEAR(util_calc_release(100), 1.8845e-05, 1e-9);
    EXPECT_NEAR(util_calc_release(2000), 9.4227e-07, 1e-10);
    EXPECT_TRUE(std::isinf(util_calc_release(0)));
}

TEST(TimeConstants, HoldIsLimitedTo2000Ms)
{
    const struct {
        uint32_t ms;
        uint32_t samples;
    } cases[] = {{0, 0},        {1, 48},       {5, 240},           {2000, 96000},
                 {2001, 96000}, {3000, 96000}, {UINT32_MAX, 96000}};
    for (const auto &c : cases)
        EXPECT_EQ(util_calc_hold(c.ms), c.samples) << c.ms;
}

TEST(TimeConstants, WordsAsTheDetectorWritesThem)
{
    uint8_t b[4];
    util_to_280(static_cast<int32_t>(util_calc_hold(2000)), b);
    EXPECT_EQ(hex_word(b), "00 01 77 00");
    util_to_523(b, util_calc_attack(1.0));
    EXPECT_EQ(hex_word(b), "00 05 72 2D");
}

} // namespace
