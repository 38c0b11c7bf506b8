// SPDX-License-Identifier: MIT
// The schema's limits are the DSP words' own: the highest value each word still holds, and the
// next one up that it does not, through the library's conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "config/config_schema.h"
#include "vantrel_c7e/util.h"

namespace {

// True when the 5.23 word written for `value` reads back as `value` (to its resolution).
bool word_holds(double value)
{
    uint8_t word[4];
    util_to_523(word, value);
    return std::fabs(util_from_523(word) - value) <= 1.0 / 8388608.0;
}

TEST(ConfigSchema, TheLimitsAreTheWordsOwn)
{
    using namespace vc7e::schema_detail;
    EXPECT_NEAR(gain_db_max, 20.0 * std::log10(word_523_max), 1e-9);
    EXPECT_TRUE(word_holds(util_db_to_linear_gain(gain_db_max)));
    EXPECT_FALSE(word_holds(util_db_to_linear_gain(gain_db_max + 0.001)));
    EXPECT_TRUE(word_holds(util_db_to_linear_gain(noise_ref_db_max) * std::sqrt(3.0)));
    EXPECT_FALSE(word_holds(util_db_to_linear_gain(noise_ref_db_max + 0.01) * std::sqrt(3.0)));
    // The soft clip writes the setting and its inverse.
    const auto &clip = vc7e::config_limiter_keys[1];
    ASSERT_EQ(clip.name(), "clipSetting");
    EXPECT_FALSE(word_holds(clip.maximum));
    EXPECT_FALSE(word_holds(1.0 / clip.minimum));
    EXPECT_TRUE(word_holds(1.0 / (clip.minimum * 1.0001)));
    // The delay is written as delay / 25.
    const auto &delay = vc7e::config_limiter_keys[2];
    ASSERT_EQ(delay.name(), "playDelayMs");
    EXPECT_TRUE(word_holds(delay.maximum / 25.0));
    EXPECT_FALSE(word_holds((delay.maximum + 1.0) / 25.0));
}

// The schema's range, which the check holds a file to, takes exactly the values the card is
// given as they are: a soft clip setting whose word and inverse's word both hold, a hold the
// hold count gives in full. Its bounds' own values are in or out by the same verdict.
TEST(ConfigSchema, TheRangesTakeExactlyTheValuesTheCardGetsAsTheyAre)
{
    const auto &clip = vc7e::config_limiter_keys[1];
    ASSERT_EQ(clip.name(), "clipSetting");
    for (double v : {1.0 / 16.0, std::nextafter(1.0 / 16.0, 1.0), 2.0, std::nextafter(16.0, 0.0),
                     16.0}) {
        const bool as_given = word_holds(v) && word_holds(1.0 / v);
        EXPECT_EQ(clip.within(v), as_given) << "clipSetting " << v;
    }
    const auto hold = std::find_if(vc7e::config_compression_keys.begin(),
                                   vc7e::config_compression_keys.end(),
                                   [](const auto &k) { return k.name() == "hold"; });
    ASSERT_NE(hold, vc7e::config_compression_keys.end());
    for (uint32_t ms : {0u, 1u, 2000u, 2001u}) {
        const bool as_given = util_calc_hold(ms) == ms * 48u; // 48 samples a millisecond
        EXPECT_EQ(hold->within(ms), as_given) << "hold " << ms;
    }
}

} // namespace
