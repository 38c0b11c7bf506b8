// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "bytes.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr double lsb = 1.0 / 8388608.0;

std::string to_523(double value)
{
    uint8_t b[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    util_to_523(b, value);
    return hex_word(b);
}

struct word_case {
    double value;
    const char *bytes;
};

TEST(FixedPoint523, EncodesTheReferenceImages)
{
    const word_case cases[] = {
        {1.0, "00 80 00 00"},
        {-1.0, "0F 80 00 00"},
        {0.5, "00 40 00 00"},
        {-0.5, "0F C0 00 00"},
        {0.1, "00 0C CC CC"},
        {-0.1, "0F F3 33 34"},
        {lsb, "00 00 00 01"},
        {-lsb, "0F FF FF FF"},
        {16.0 - lsb, "07 FF FF FF"},
        {-16.0, "08 00 00 00"},
        {0.0, "00 00 00 00"},
        {-0.0, "00 00 00 00"},
        // Truncation toward zero on both sides.
        {1.5 * lsb, "00 00 00 01"},
        {-1.5 * lsb, "0F FF FF FF"},
        {0.9 * lsb, "00 00 00 00"},
        {-0.9 * lsb, "00 00 00 00"},
        // Out of range: not clamped, the upper bits show it.
        {16.0, "18 00 00 00"},
        {-16.0 - lsb, "F7 FF FF FF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(to_523(c.value), c.bytes) << "value " << c.value;
}

TEST(FixedPoint523, DecodesWithSignExtensionFromBit27Only)
{
    struct decode_case {
        uint8_t bytes[4];
        double value;
    };
    const decode_case cases[] = {
        {{0x0F, 0x80, 0x00, 0x00}, -1.0},
        {{0x00, 0x80, 0x00, 0x00}, 1.0},
        {{0x08, 0x00, 0x00, 0x00}, -16.0},
        {{0x07, 0xFF, 0xFF, 0xFF}, 16.0 - lsb},
        {{0x0F, 0xFF, 0xFF, 0xFF}, -lsb},
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        // Bit 27 clear, bit 28 set: the upper bits are kept.
        {{0x10, 0x00, 0x00, 0x00}, 32.0},
        // Bit 27 set with stray upper bits: they are forced to one.
        {{0x38, 0x00, 0x00, 0x00}, -16.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(util_from_523(c.bytes), c.value) << hex_word(c.bytes);
}

TEST(FixedPoint523, RoundTripGivesTheTruncatedValue)
{
    std::mt19937_64 rng(0xC7E00D);
    std::uniform_real_distribution<double> any(-16.0, 16.0);
    std::uniform_int_distribution<int32_t> step(-(1 << 27), (1 << 27) - 1);
    for (int i = 0; i < 200000; ++i) {
        uint8_t b[4];
        const double x = any(rng);
        util_to_523(b, x);
        ASSERT_EQ(b[0] & 0xF0, 0) << x;
        ASSERT_EQ(util_from_523(b), std::trunc(x * 8388608.0) / 8388608.0) << x;

        // Every representable value survives exactly.
        const double exact = step(rng) * lsb;
        util_to_523(b, exact);
        ASSERT_EQ(util_from_523(b), exact) << exact;
    }
}

TEST(FixedPoint280, IsBigEndianOnEveryHost)
{
    struct int_case {
        int32_t value;
        const char *bytes;
        uint32_t read_back;
    };
    const int_case cases[] = {
        {96000, "00 01 77 00", 96000u},          {0, "00 00 00 00", 0u},
        {0xC7E00D, "00 C7 E0 0D", 0xC7E00Du},    {-1, "FF FF FF FF", 0xFFFFFFFFu},
        {INT32_MIN, "80 00 00 00", 0x80000000u}, {INT32_MAX, "7F FF FF FF", 0x7FFFFFFFu},
    };
    for (const auto &c : cases) {
        uint8_t b[4];
        util_to_280(c.value, b);
        EXPECT_EQ(hex_word(b), c.bytes);
        EXPECT_EQ(util_from_280(b), c.read_back);
    }
}

TEST(FixedPoint, NullBuffersAreIgnored)
{
    util_to_523(nullptr, 1.0);
    util_to_280(1, nullptr);
    EXPECT_EQ(util_from_523(nullptr), 0.0);
    EXPECT_EQ(util_from_280(nullptr), 0u);
}

} // namespace
