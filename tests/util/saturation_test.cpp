// SPDX-License-Identifier: MIT
// Every double-to-integer conversion is defined for every input; run under UBSan with
// float-cast-overflow to see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "util/fixed_point.h"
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

// The words of a conversion as the card would get them: "0327A01A 00144960 ...". A result
// of pow, log or the trigonometry may differ by one step between C libraries; any other
// difference is a wrong conversion.
void expect_words(const std::vector<double> &results, const char *expected, const std::string &what)
{
    std::istringstream words(expected);
    for (size_t i = 0; i < results.size(); ++i) {
        std::string word;
        ASSERT_TRUE(words >> word) << what << ": the table has too few words";
        const auto want = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
        uint8_t b[4];
        util_to_523(b, results[i]);
        const uint32_t got = vc7e::unpack_be32(b);
        const uint32_t apart = got - want;
        EXPECT_TRUE(apart <= 1u || apart == ~0u)
            << what << ", word " << i << ": " << hex_word(b) << ", expected " << word
            << " (from " << results[i] << ")";
    }
}

TEST(Saturate, SweepEveryConversion)
{
    const double two_40 = 1099511627776.0; // times 2^23: 2^63, the first value beyond int64_t
    const double denorm = std::numeric_limits<double>::denorm_min();
    // x, then the words of: x; its dB as a gain; x as a gain in dB; the attack of x ms; the
    // compressor table entry at x dB (gate -90, threshold -30, ratio 4: dB, gain); the entry at
    // 0 dB with gate, threshold and ratio x (dB, gain).
    const struct {
        double x;
        const char *words;
    } specials[] = {
        {nan, "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
        {-nan, "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
        {inf, "0FFFFFFF 0FFFFFFF D0000000 00000000 0FFFFFFF 00000000 C8000000 00000000"},
        {-inf, "00000000 00000000 00000000 00064789 C8000000 00000000 00000000 00000000"},
        {1e300, "0FFFFFFF 0FFFFFFF C8000000 00000000 0FFFFFFF 00000000 C8000000 00000000"},
        {-1e300, "00000000 00000000 00000000 00064789 C8000000 00000000 00000000 00000000"},
        {1e19, "0FFFFFFF 0FFFFFFF CE000000 00000000 0FFFFFFF 00000000 C8000000 00000000"},
        {-1e19, "00000000 00000000 00000000 00064789 C8000000 00000000 00000000 00000000"},
        {two_40, "0FFFFFFF 0FFFFFFF 886978B7 00000000 F4C00000 00000000 C8000000 00000000"},
        {-two_40, "00000000 00000000 00000000 00064789 C8000000 00000000 00000000 00000000"},
        {denorm, "00000000 00800000 6EF016B7 00064789 F4C00000 00099940 C8000000 00000000"},
        {-0.0, "00000000 00800000 D0000000 00064789 F4C00000 00099940 C8000000 00000000"},
        {16.0, "18000000 0327A01A 1C0A8C12 00005571 F6C00000 0002693B C8000000 00000000"},
        {-16.0, "08000000 00144960 00000000 00064789 F2C00000 00263680 F7800000 0012149A"},
    };
    for (const auto &c : specials) {
        double entry[2];
        double at_zero[2];
        util_calc_comp_table_entry(&entry[0], &entry[1], c.x, -90.0, -30.0, 4.0);
        util_calc_comp_table_entry(&at_zero[0], &at_zero[1], 0.0, c.x, c.x, c.x);
        expect_words({c.x, util_db_to_linear_gain(c.x), util_linear_gain_to_db(c.x),
                      util_calc_attack(c.x), entry[0], entry[1], at_zero[0], at_zero[1]},
                     c.words, "x = " + std::to_string(c.x));
        uint8_t b[4];
        util_to_523(b, c.x);
        const double back = util_from_523(b);
        EXPECT_TRUE(std::isfinite(back)) << c.x;
    }
    // Sample rate, centre: b0 b1 b2 a1 a2. A rate of 0 designs nothing (NaN, written as 0).
    const struct {
        int rate, centre;
        const char *words;
    } peaking[] = {
        {0, 0, "00000000 00000000 00000000 00000000 00000000"},
        {0, 1, "00000000 00000000 00000000 00000000 00000000"},
        {0, -1, "00000000 00000000 00000000 00000000 00000000"},
        {0, INT32_MIN, "00000000 00000000 00000000 00000000 00000000"},
        {0, INT32_MAX, "00000000 00000000 00000000 00000000 00000000"},
        {0, 48000, "00000000 00000000 00000000 00000000 00000000"},
        {1, 0, "00000000 00000000 00000000 0F000000 00800000"},
        {1, 1, "00000000 00000000 00000000 0F000000 00800000"},
        {1, -1, "00000000 00000000 00000000 0F000000 00800000"},
        {1, INT32_MIN, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {1, INT32_MAX, "00000000 00000000 00000000 0F000000 00800000"},
        {1, 48000, "00000000 00000000 00000000 0F000000 00800000"},
        {-1, 0, "00000000 00000000 00000000 0F000000 00800000"},
        {-1, 1, "00000000 00000000 00000000 0F000000 00800000"},
        {-1, -1, "00000000 00000000 00000000 0F000000 00800000"},
        {-1, INT32_MIN, "00000000 00000000 00000000 0F000000 00800000"},
        {-1, INT32_MAX, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {-1, 48000, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {INT32_MIN, 0, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MIN, 1, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MIN, -1, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {INT32_MIN, INT32_MIN, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MIN, INT32_MAX, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {INT32_MIN, 48000, "0FFFFFC6 00000000 0000003A 0EFFFF8B 00800075"},
        {INT32_MAX, 0, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MAX, 1, "00000000 00000000 00000000 0F000001 007FFFFF"},
        {INT32_MAX, -1, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MAX, INT32_MIN, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MAX, INT32_MAX, "00000000 00000000 00000000 0F000000 00800000"},
        {INT32_MAX, 48000, "0000003A 00000000 0FFFFFC6 0F000076 007FFF8A"},
        {48000, 0, "00000000 00000000 00000000 0F000000 00800000"},
        {48000, 1, "00000036 00000000 0FFFFFCA 0F00006E 007FFF92"},
        {48000, -1, "0FFFFFCA 00000000 00000036 0EFFFF93 0080006D"},
        {48000, INT32_MIN, "0FF9454C 00000000 0006BAB4 0FF396B1 008D7568"},
        {48000, INT32_MAX, "000616CB 00000000 0FF9E935 0FF4BCD3 0073D269"},
        {48000, 48000, "00000000 00000000 00000000 0F000000 00800000"},
    };
    for (const auto &c : peaking) {
        double k[5];
        util_sigma_peaking_filter(c.rate, c.centre, &k[0], &k[1], &k[2], &k[3], &k[4]);
        expect_words({k[0], k[1], k[2], k[3], k[4]}, c.words,
                     "peaking " + std::to_string(c.rate) + " Hz, " + std::to_string(c.centre));
    }
    // Release of ms as a word; hold in samples, held at 2000 ms.
    const struct {
        int ms;
        const char *release;
        uint32_t hold;
    } times[] = {
        {0, "0FFFFFFF", 0u},
        {1, "00003DC0", 48u},
        {-1, "00000000", 96000u},
        {INT32_MIN, "00000000", 96000u},
        {INT32_MAX, "00000000", 96000u},
        {48000, "00000000", 96000u},
    };
    for (const auto &c : times) {
        const auto ms = static_cast<uint32_t>(c.ms);
        expect_words({util_calc_release(ms)}, c.release, "release " + std::to_string(ms));
        EXPECT_EQ(util_calc_hold(ms), c.hold) << ms;
        uint8_t b[4];
        util_to_280(static_cast<int32_t>(util_calc_hold(ms)), b);
        EXPECT_EQ(vc7e::unpack_be32(b), c.hold) << ms;
    }
}

} // namespace
