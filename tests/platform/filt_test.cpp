/* SPDX-License-Identifier: MIT */
/* Filter designs judged by their frequency response and stability. */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "sigproc/filt.h"

namespace {

constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct coeffs {
    double b0 = NAN, b1 = NAN, b2 = NAN, a1 = NAN, a2 = NAN;
};

coeffs hp(double corner, double q, double rate = fs)
{
    coeffs c;
    sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, rate, corner, q);
    return c;
}

coeffs lp(double corner, double q, double rate = fs)
{
    coeffs c;
    sp_filt_lp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, rate, corner, q);
    return c;
}

coeffs rma(double tau, double rate = fs)
{
    coeffs c;
    sp_filt_rma(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, rate, tau);
    return c;
}

// |H(e^jw)| in dB at `hz`, denominator 1 + a1 z^-1 + a2 z^-2.
double gain_db(const coeffs &c, double hz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / fs);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Both poles strictly inside the unit circle (the stability triangle).
bool stable(const coeffs &c)
{
    return std::fabs(c.a2) < 1.0 && std::fabs(c.a1) < 1.0 + c.a2;
}

bool is_bypass(const coeffs &c)
{
    return c.b0 == 1.0 && c.b1 == 0.0 && c.b2 == 0.0 && c.a1 == 0.0 && c.a2 == 0.0;
}

TEST(HighPass, ButterworthShapeAtTheCornersTheLibraryUses)
{
    for (double corner : {20.0, 80.0, 150.0, 1000.0, 8000.0}) {
        SCOPED_TRACE(corner);
        for (double q : {-1.0, 0.7071}) {
            const coeffs c = hp(corner, q);
            ASSERT_TRUE(stable(c));
            EXPECT_NEAR(gain_db(c, corner), -3.01, 0.02);
            EXPECT_NEAR(gain_db(c, std::min(corner * 20.0, 23000.0)), 0.0, 0.05);
            EXPECT_NEAR(gain_db(c, fs / 2.0), 0.0, 1e-9); // z = -1 passes unchanged
            EXPECT_LT(gain_db(c, corner / 10.0), -39.0);  // 12 dB per octave
            EXPECT_NEAR(c.b0 + c.b1 + c.b2, 0.0, 1e-12);  // DC blocked exactly
        }
    }
}

TEST(LowPass, ButterworthShapeAtTheCornersTheLibraryUses)
{
    for (double corner : {100.0, 1000.0, 5000.0, 12000.0}) {
        SCOPED_TRACE(corner);
        for (double q : {-1.0, 0.7071}) {
            const coeffs c = lp(corner, q);
            ASSERT_TRUE(stable(c));
            EXPECT_NEAR(gain_db(c, corner), -3.01, 0.02);
            EXPECT_NEAR(gain_db(c, 0.0), 0.0, 1e-9);
            EXPECT_NEAR(gain_db(c, corner / 20.0), 0.0, 0.05);
            EXPECT_NEAR(c.b0 - c.b1 + c.b2, 0.0, 1e-12); // Nyquist blocked exactly
        }
    }
    // Far in the stop band.
    EXPECT_LT(gain_db(lp(1000.0, -1.0), 10000.0), -39.0);
}

TEST(PassFilters, QualityNotAboveZeroMeansButterworth)
{
    const coeffs reference = hp(100.0, 0.70710678118654752440);
    for (double q : {-1.0, 0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
        const coeffs c = hp(100.0, q);
        EXPECT_DOUBLE_EQ(c.b0, reference.b0) << q;
        EXPECT_DOUBLE_EQ(c.a1, reference.a1) << q;
        EXPECT_DOUBLE_EQ(c.a2, reference.a2) << q;
    }
}

TEST(PassFilters, QualitySetsTheGainAtTheCorner)
{
    // At the corner a second-order section has |H| = Q.
    for (double q : {0.4, 0.7071, 2.0}) {
        EXPECT_NEAR(gain_db(hp(200.0, q), 200.0), 20.0 * std::log10(q), 0.01) << q;
        EXPECT_NEAR(gain_db(lp(2000.0, q), 2000.0), 20.0 * std::log10(q), 0.01) << q;
        EXPECT_TRUE(stable(hp(200.0, q)));
    }
    // A low quality (0.4) rolls off earlier and has no peak above the corner.
    const coeffs soft = hp(100.0, 0.4);
    EXPECT_LT(gain_db(soft, 200.0), gain_db(hp(100.0, -1.0), 200.0));
    for (double hz = 100.0; hz < 23000.0; hz *= 1.1)
        EXPECT_LE(gain_db(soft, hz), 1e-9) << hz;
}

TEST(PassFilters, UnusableCornerGivesThePassThroughBiquad)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double corner : {0.0, -100.0, 24000.0, 30000.0, nan}) {
        EXPECT_TRUE(is_bypass(hp(corner, -1.0))) << corner;
        EXPECT_TRUE(is_bypass(lp(corner, -1.0))) << corner;
    }
    EXPECT_TRUE(is_bypass(hp(100.0, -1.0, 0.0)));
    EXPECT_TRUE(is_bypass(lp(100.0, -1.0, nan)));
}

TEST(PassFilters, NullOutputPointerWritesNothing)
{
    coeffs c;
    c.b0 = 7.0;
    sp_filt_hp(&c.b0, nullptr, &c.b2, &c.a1, &c.a2, fs, 100.0, -1.0);
    sp_filt_lp(&c.b0, &c.b1, &c.b2, &c.a1, nullptr, fs, 100.0, -1.0);
    sp_filt_rma(nullptr, &c.b1, &c.b2, &c.a1, &c.a2, fs, 0.05);
    EXPECT_EQ(c.b0, 7.0);
}

TEST(RunningAverage, FirstOrderSmootherWithUnityDcGain)
{
    for (double tau : {0.05, 0.005, 1.0}) {
        SCOPED_TRACE(tau);
        const coeffs c = rma(tau);
        const double a = std::exp(-1.0 / (fs * tau));
        EXPECT_DOUBLE_EQ(c.b0, 1.0 - a);
        EXPECT_DOUBLE_EQ(c.a1, -a);
        EXPECT_EQ(c.b1, 0.0);
        EXPECT_EQ(c.b2, 0.0);
        EXPECT_EQ(c.a2, 0.0);
        EXPECT_NEAR(gain_db(c, 0.0), 0.0, 1e-9);
        EXPECT_TRUE(stable(c));
        // The -3 dB point of a one-pole smoother lies near 1 / (2 pi tau).
        EXPECT_NEAR(gain_db(c, 1.0 / (2.0 * pi * tau)), -3.01, 0.05);
    }
}

TEST(RunningAverage, StepResponseReachesOneMinusOneOverEAfterTau)
{
    const coeffs c = rma(0.005);
    double y = 0.0;
    const int samples = static_cast<int>(fs * 0.005);
    for (int n = 0; n < samples; ++n)
        y = c.b0 * 1.0 - c.a1 * y;
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-9);
}

TEST(RunningAverage, NonPositiveTimeConstantPassesThrough)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double tau : {0.0, -0.05, nan, inf})
        EXPECT_TRUE(is_bypass(rma(tau))) << tau;
    EXPECT_TRUE(is_bypass(rma(0.05, 0.0)));
    EXPECT_TRUE(is_bypass(rma(0.05, -48000.0)));
}

} // namespace
