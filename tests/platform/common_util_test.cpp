/* SPDX-License-Identifier: MIT */
/* clamp, tolerance comparison and the limit selection of the pass-filter design. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vantrel/common_util.h"

namespace {

struct clamp_case {
    double minimum, value, maximum, result;
    bool clamped;
};

TEST(Clamp, LimitsAndReportsTheChange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const clamp_case cases[] = {
        {-10.0, 0.0, 10.0, 0.0, false},     {-10.0, -10.0, 10.0, -10.0, false},
        {-10.0, 10.0, 10.0, 10.0, false},   {-10.0, -10.5, 10.0, -10.0, true},
        {-10.0, 10.5, 10.0, 10.0, true},    {-144.0, -inf, 24.0, -144.0, true},
        {-144.0, inf, 24.0, 24.0, true},    {0.0, 0.0, 0.0, 0.0, false},
    };
    for (const auto &c : cases) {
        bool clamped = !c.clamped;
        EXPECT_EQ(common_util_clamp(&clamped, c.minimum, c.value, c.maximum), c.result)
            << c.value;
        EXPECT_EQ(clamped, c.clamped) << c.value;
        EXPECT_EQ(common_util_clamp(nullptr, c.minimum, c.value, c.maximum), c.result);
    }
}

TEST(Clamp, NanPassesThroughUnreported)
{
    bool clamped = true;
    EXPECT_TRUE(std::isnan(common_util_clamp(&clamped, -1.0, std::nan(""), 1.0)));
    EXPECT_FALSE(clamped);
}

TEST(DoubleIsEqual, WithinToleranceInclusive)
{
    EXPECT_TRUE(common_util_double_is_equal(1.0, 1.0, 0.0));
    EXPECT_TRUE(common_util_double_is_equal(1.0, 1.005, 0.01));
    EXPECT_TRUE(common_util_double_is_equal(-3.0, -3.0625, 0.0625)); // exactly at the edge
    EXPECT_FALSE(common_util_double_is_equal(1.0, 1.02, 0.01));
    EXPECT_FALSE(common_util_double_is_equal(-6.0, -5.8, 0.1));
    EXPECT_FALSE(common_util_double_is_equal(std::nan(""), 0.0, 1.0));
}

struct threshold_case {
    int32_t first, second, select_max, result;
};

TEST(MinMaxThreshold, PicksAmongTheSetLimits)
{
    const threshold_case cases[] = {
        {100, 200, 1, 200}, {200, 100, 1, 200}, {100, 200, 0, 100}, {200, 100, 0, 100},
        {100, -1, 1, 100},  {-1, 200, 1, 200},  {100, -1, 0, 100},  {-1, 200, 0, 200},
        {0, 50, 1, 50},     {0, 50, 0, 0},      {-5, -1, 1, -1},    {-1, -1, 0, -1},
        {INT32_MAX, INT32_MIN, 0, INT32_MAX},   {70, 70, 1, 70},
    };
    for (const auto &c : cases) {
        const int32_t result = common_util_min_max_threshold(c.first, c.second, 0, c.select_max);
        if (c.result < 0)
            EXPECT_LT(result, 0) << c.first << " " << c.second << " " << c.select_max;
        else
            EXPECT_EQ(result, c.result) << c.first << " " << c.second << " " << c.select_max;
    }
}

} // namespace
