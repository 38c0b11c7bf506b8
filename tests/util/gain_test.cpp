// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bytes.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Gain, DecibelsToLinear)
{
    EXPECT_EQ(util_db_to_linear_gain(0.0), 1.0);
    EXPECT_NEAR(util_db_to_linear_gain(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(util_db_to_linear_gain(20.0), 10.0, 1e-12);
    EXPECT_EQ(util_db_to_linear_gain(-inf), 0.0);

    // Silence encodes as a zero word.
    uint8_t b[4];
    EXPECT_NEAR(util_db_to_linear_gain(-144.0), 6.31e-08, 1e-10);
    util_to_523(b, util_db_to_linear_gain(-144.0));
    EXPECT_EQ(hex_word(b), "00 00 00 00");
}

TEST(Gain, LinearToDecibelsFloorsZeroAndInfinity)
{
    EXPECT_EQ(util_linear_gain_to_db(1.0), 0.0);
    EXPECT_NEAR(util_linear_gain_to_db(0.5), -6.0206, 1e-4);
    EXPECT_EQ(util_linear_gain_to_db(0.0), -96.0);
    EXPECT_EQ(util_linear_gain_to_db(-0.0), -96.0);
    EXPECT_EQ(util_linear_gain_to_db(inf), -96.0);
    // Tiny gains are below the floor but finite: they pass unchanged.
    EXPECT_NEAR(util_linear_gain_to_db(1e-10), -200.0, 1e-9);
    EXPECT_TRUE(std::isnan(util_linear_gain_to_db(std::nan(""))));
}

} // namespace
