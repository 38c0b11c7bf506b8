/* SPDX-License-Identifier: MIT */
/* Second-order high-pass and low-pass designs by the bilinear transform of the analogue
   prototype H(s) = 1 / (s^2 + s/Q + 1) (and its high-pass dual), with the corner pre-warped so
   that it lands exactly where asked; and a first-order exponential smoother. */
#include <cmath>

#include "sigproc/filt.h"

namespace {

constexpr double butterworth_q = 0.70710678118654752440; // 1/sqrt(2)
constexpr double pi = 3.14159265358979323846;

struct biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

void store(const biquad &c, double *b0, double *b1, double *b2, double *a1, double *a2)
{
    if (b0 == nullptr || b1 == nullptr || b2 == nullptr || a1 == nullptr || a2 == nullptr)
        return;
    *b0 = c.b0;
    *b1 = c.b1;
    *b2 = c.b2;
    *a1 = c.a1;
    *a2 = c.a2;
}

// A corner outside (0, Nyquist) or a broken rate has no second-order design; such a request
// gets the pass-through biquad instead of non-finite coefficients.
bool corner_usable(double sample_rate_hz, double corner_hz)
{
    return std::isfinite(sample_rate_hz) && std::isfinite(corner_hz) && sample_rate_hz > 0.0 &&
           corner_hz > 0.0 && corner_hz < sample_rate_hz / 2.0;
}

double effective_q(double quality)
{
    // Not above 0 (the -1.0 "default" included) and NaN both mean Butterworth.
    return (quality > 0.0 && std::isfinite(quality)) ? quality : butterworth_q;
}

biquad design(bool high_pass, double sample_rate_hz, double corner_hz, double quality)
{
    biquad c;
    if (!corner_usable(sample_rate_hz, corner_hz))
        return c;
    const double w0 = 2.0 * pi * corner_hz / sample_rate_hz;
    const double cos_w0 = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * effective_q(quality));
    const double a0 = 1.0 + alpha;
    const double edge = high_pass ? (1.0 + cos_w0) / 2.0 : (1.0 - cos_w0) / 2.0;
    c.b0 = edge / a0;
    c.b1 = (high_pass ? -2.0 * edge : 2.0 * edge) / a0;
    c.b2 = edge / a0;
    c.a1 = -2.0 * cos_w0 / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

} // namespace

extern "C" {

SP_API void sp_filt_hp(double *b0, double *b1, double *b2, double *a1, double *a2,
                       double sample_rate_hz, double corner_hz, double quality)
{
    store(design(true, sample_rate_hz, corner_hz, quality), b0, b1, b2, a1, a2);
}

SP_API void sp_filt_lp(double *b0, double *b1, double *b2, double *a1, double *a2,
                       double sample_rate_hz, double corner_hz, double quality)
{
    store(design(false, sample_rate_hz, corner_hz, quality), b0, b1, b2, a1, a2);
}

SP_API void sp_filt_rma(double *b0, double *b1, double *b2, double *a1, double *a2,
                        double sample_rate_hz, double tau_s)
{
    // y[n] = (1 - a) x[n] + a y[n-1], a = exp(-1 / (fs tau)).
    biquad c;
    const double samples = sample_rate_hz * tau_s;
    if (std::isfinite(samples) && samples > 0.0 && sample_rate_hz > 0.0) {
        const double a = std::exp(-1.0 / samples);
        c.b0 = 1.0 - a;
        c.a1 = -a;
    }
    store(c, b0, b1, b2, a1, a2);
}

} // extern "C"
