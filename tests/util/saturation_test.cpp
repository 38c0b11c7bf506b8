// SPDX-License-Identifier: MIT
// Every double-to-integer conversion is defined for every input; run under UBSan with
// float-cast-overflow to see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "bytes.h"
#include "util/saturate.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using vc7e::saturate_cast;
using vc7e::saturate_ceil;
using vc7e::saturate_round;

TEST(Saturate, Int32Boundaries)
{
    const struct {
        double x;
        int32_t cast, round, ceil;
    } cases[] = {
        {nan, 0, 0, 0},
        {0.0, 0, 0, 0},
        {-0.0, 0, 0, 0},
        {1.9, 1, 2, 2},
        {-1.9, -1, -2, -1},
        {2.5, 2, 3, 3},
        {-2.5, -2, -3, -2},
        {-0.5, 0, -1, 0},
        {2147483646.5, INT32_MAX - 1, INT32_MAX, INT32_MAX},
        {2147483647.0, INT32_MAX, INT32_MAX, INT32_MAX},
        {2147483648.0, INT32_MAX, INT32_MAX, INT32_MAX},
        {-2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN},
        {-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN},
        {-2147483649.0, INT32_MIN, INT32_MIN, INT32_MIN},
        {1e300, INT32_MAX, INT32_MAX, INT32_MAX},
        {-1e300, INT32_MIN, INT32_MIN, INT32_MIN},
        {inf, INT32_MAX, INT32_MAX, INT32_MAX},
        {-inf, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(saturate_cast<int32_t>(c.x), c.cast) << c.x;
        EXPECT_EQ(saturate_round<int32_t>(c.x), c.round) << c.x;
        EXPECT_EQ(saturate_ceil<int32_t>(c.x), c.ceil) << c.x;
    }
}

TEST(Saturate, UnsignedAndInt64Boundaries)
{
    EXPECT_EQ(saturate_cast<uint32_t>(nan), 0u);
    EXPECT_EQ(saturate_cast<uint32_t>(-0.5), 0u);
    EXPECT_EQ(saturate_cast<uint32_t>(-1.0), 0u);
    EXPECT_EQ(saturate_cast<uint32_t>(-inf), 0u);
    EXPECT_EQ(saturate_cast<uint32_t>(4294967295.5), UINT32_MAX);
    EXPECT_EQ(saturate_cast<uint32_t>(4294967296.0), UINT32_MAX);
    EXPECT_EQ(saturate_cast<uint32_t>(inf), UINT32_MAX);

    EXPECT_EQ(saturate_cast<int64_t>(nan), 0);
    EXPECT_EQ(saturate_cast<int64_t>(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(saturate_cast<int64_t>(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(saturate_cast<int64_t>(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(saturate_cast<int64_t>(-1e19), INT64_MIN);
    EXPECT_EQ(saturate_cast<int64_t>(inf), INT64_MAX);
    EXPECT_EQ(saturate_cast<int64_t>(-inf), INT64_MIN);
}

TEST(Saturate, FixedPointImagesOfNonFiniteAndHugeValues)
{
    // NaN is 0; beyond the 64-bit range the product saturates and the usual bit steps apply.
    const struct {
        double x;
        const char *bytes;
    } cases[] = {
        {nan, "00 00 00 00"},    {-nan, "00 00 00 00"},    {inf, "0F FF FF FF"},
        {1e300, "0F FF FF FF"},  {-inf, "00 00 00 00"},    {-1e300, "00 00 00 00"},
        {1000.5, "F4 40 00 00"}, {-1000.5, "1B C0 00 00"},
    };
    for (const auto &c : cases) {
        uint8_t b[4];
        util_to_523(b, c.x);
        EXPECT_EQ(hex_word(b), c.bytes) << c.x;
    }
}

TEST(Saturate, SweepEveryConversion)
{
    const double specials[] = {nan,  -nan,  inf,
                               -inf, 1e300, -1e300,
                               1e19, -1e19, std::numeric_limits<double>::denorm_min(),
                               -0.0, 16.0,  -16.0};
    for (double x : specials) {
        uint8_t b[4];
        util_to_523(b, x);
        (void)util_from_523(b);
        (void)util_db_to_linear_gain(x);
        (void)util_linear_gain_to_db(x);
        util_to_523(b, util_db_to_linear_gain(x));
        util_to_523(b, util_calc_attack(x));
        double o[5];
        util_calc_comp_table_entry(&o[0], &o[1], x, -90.0, -30.0, 4.0);
        util_to_523(b, o[1]);
        util_calc_comp_table_entry(&o[0], &o[1], 0.0, x, x, x);
        util_to_523(b, o[1]);
    }
    const int ints[] = {0, 1, -1, INT32_MIN, INT32_MAX, 48000};
    for (int i : ints) {
        for (int j : ints) {
            double c[5];
            util_sigma_peaking_filter(i, j, &c[0], &c[1], &c[2], &c[3], &c[4]);
            for (double v : c) {
                uint8_t b[4];
                util_to_523(b, v);
            }
        }
        uint8_t b[4];
        util_to_523(b, util_calc_release(static_cast<uint32_t>(i)));
        util_to_280(static_cast<int32_t>(util_calc_hold(static_cast<uint32_t>(i))), b);
    }
    SUCCEED();
}

} // namespace
