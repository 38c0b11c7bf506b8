// SPDX-License-Identifier: MIT
// Biquads designed from a filter description (audio-EQ cookbook forms), normalised to a0 = 1.
#include "card/biquad_design.h"

#include <array>
#include <cmath>
#include <numbers>

namespace c7ectl {

namespace {

struct shape_name {
    std::string_view name;
    filter_shape shape;
};

constexpr std::array<shape_name, 10> shape_names{{
    {"peak", filter_shape::peaking},
    {"peaking", filter_shape::peaking},
    {"lowshelf", filter_shape::low_shelf},
    {"low-shelf", filter_shape::low_shelf},
    {"highshelf", filter_shape::high_shelf},
    {"high-shelf", filter_shape::high_shelf},
    {"highpass", filter_shape::high_pass},
    {"high-pass", filter_shape::high_pass},
    {"lowpass", filter_shape::low_pass},
    {"low-pass", filter_shape::low_pass},
}};

} // namespace

std::vector<std::string> filter_shape_names()
{
    std::vector<std::string> names;
    for (const auto &entry : shape_names)
        names.emplace_back(entry.name);
    return names;
}

namespace {

// The 5.23 range is [-16, 16).
constexpr double max_523 = 16.0;

iir_coeffs normalise(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return iir_coeffs{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

std::optional<filter_shape> parse_filter_shape(std::string_view name)
{
    for (const auto &entry : shape_names) {
        if (entry.name == name)
            return entry.shape;
    }
    return std::nullopt;
}

bool fits_523(const iir_coeffs &c)
{
    for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2}) {
        if (!std::isfinite(v) || v >= max_523 || v < -max_523)
            return false;
    }
    return true;
}

iir_coeffs design_biquad(const filter_description &d, std::string &error)
{
    error.clear();
    const double nyquist = design_sample_rate_hz / 2.0;
    if (!(d.frequency_hz > 0.0 && d.frequency_hz < nyquist)) {
        error = "frequency must lie between 0 and " + std::to_string(static_cast<long>(nyquist)) +
                " Hz (exclusive)";
        return {1.0, 0.0, 0.0, 0.0, 0.0};
    }
    if (!(d.q > 0.0) || !std::isfinite(d.q)) {
        error = d.shape == filter_shape::low_shelf || d.shape == filter_shape::high_shelf
                    ? "slope must be positive"
                    : "quality must be positive";
        return {1.0, 0.0, 0.0, 0.0, 0.0};
    }
    const double w0 = 2.0 * std::numbers::pi * d.frequency_hz / design_sample_rate_hz;
    const double cos_w0 = std::cos(w0);
    const double sin_w0 = std::sin(w0);
    const double a = std::pow(10.0, d.gain_db / 40.0);

    iir_coeffs c{};
    switch (d.shape) {
    case filter_shape::peaking: {
        const double alpha = sin_w0 / (2.0 * d.q);
        c = normalise(1.0 + alpha * a, -2.0 * cos_w0, 1.0 - alpha * a, 1.0 + alpha / a,
                      -2.0 * cos_w0, 1.0 - alpha / a);
        break;
    }
    case filter_shape::low_shelf:
    case filter_shape::high_shelf: {
        const double root = (a + 1.0 / a) * (1.0 / d.q - 1.0) + 2.0;
        if (!(root >= 0.0)) {
            error = "slope too steep for this gain";
            return {1.0, 0.0, 0.0, 0.0, 0.0};
        }
        const double alpha = sin_w0 / 2.0 * std::sqrt(root);
        const double two_sqrt_a_alpha = 2.0 * std::sqrt(a) * alpha;
        if (d.shape == filter_shape::low_shelf) {
            c = normalise(a * ((a + 1.0) - (a - 1.0) * cos_w0 + two_sqrt_a_alpha),
                          2.0 * a * ((a - 1.0) - (a + 1.0) * cos_w0),
                          a * ((a + 1.0) - (a - 1.0) * cos_w0 - two_sqrt_a_alpha),
                          (a + 1.0) + (a - 1.0) * cos_w0 + two_sqrt_a_alpha,
                          -2.0 * ((a - 1.0) + (a + 1.0) * cos_w0),
                          (a + 1.0) + (a - 1.0) * cos_w0 - two_sqrt_a_alpha);
        } else {
            c = normalise(a * ((a + 1.0) + (a - 1.0) * cos_w0 + two_sqrt_a_alpha),
                          -2.0 * a * ((a - 1.0) + (a + 1.0) * cos_w0),
                          a * ((a + 1.0) + (a - 1.0) * cos_w0 - two_sqrt_a_alpha),
                          (a + 1.0) - (a - 1.0) * cos_w0 + two_sqrt_a_alpha,
                          2.0 * ((a - 1.0) - (a + 1.0) * cos_w0),
                          (a + 1.0) - (a - 1.0) * cos_w0 - two_sqrt_a_alpha);
        }
        break;
    }
    case filter_shape::high_pass: {
        const double alpha = sin_w0 / (2.0 * d.q);
        c = normalise((1.0 + cos_w0) / 2.0, -(1.0 + cos_w0), (1.0 + cos_w0) / 2.0, 1.0 + alpha,
                      -2.0 * cos_w0, 1.0 - alpha);
        break;
    }
    case filter_shape::low_pass: {
        const double alpha = sin_w0 / (2.0 * d.q);
        c = normalise((1.0 - cos_w0) / 2.0, 1.0 - cos_w0, (1.0 - cos_w0) / 2.0, 1.0 + alpha,
                      -2.0 * cos_w0, 1.0 - alpha);
        break;
    }
    }
    if (!fits_523(c))
        error = "the designed coefficients do not fit the DSP's 5.23 words (|c| < 16)";
    return c;
}

} // namespace c7ectl
