// SPDX-License-Identifier: MIT
// Magnitude response of a chain of biquads at the DSP's sample rate.
#include "card/response.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace c7ectl {

namespace {
constexpr double floor_db = -200.0;
}

std::complex<double> biquad_response(const iir_coeffs &c, double frequency_hz)
{
    const double w = 2.0 * std::numbers::pi * frequency_hz / response_sample_rate_hz;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const std::complex<double> denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    return numerator / denominator;
}

double biquad_magnitude(const iir_coeffs &c, double frequency_hz)
{
    const double w = 2.0 * std::numbers::pi * frequency_hz / response_sample_rate_hz;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const std::complex<double> denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    return std::abs(numerator) / std::abs(denominator);
}

double chain_phase_deg(const std::vector<iir_coeffs> &chain, double frequency_hz)
{
    double radians = 0.0;
    for (const auto &section : chain) {
        if (section.b0 == 1.0 && section.b1 == 0.0 && section.b2 == 0.0 && section.a1 == 0.0 &&
            section.a2 == 0.0)
            continue; // the bypass biquad turns nothing
        radians += std::arg(biquad_response(section, frequency_hz));
    }
    // Wrapped as a phase plot shows it: within one turn, 180 rather than -180.
    const double turn = 2.0 * std::numbers::pi;
    radians = std::fmod(radians, turn);
    if (radians > std::numbers::pi)
        radians -= turn;
    if (radians <= -std::numbers::pi)
        radians += turn;
    return radians * 180.0 / std::numbers::pi;
}

double chain_magnitude_db(const std::vector<iir_coeffs> &chain, double frequency_hz)
{
    double db = 0.0;
    for (const auto &section : chain) {
        // Most sections of a card are the bypass biquad: exactly 0 dB, at no cost.
        if (section.b0 == 1.0 && section.b1 == 0.0 && section.b2 == 0.0 && section.a1 == 0.0 &&
            section.a2 == 0.0)
            continue;
        const double magnitude = biquad_magnitude(section, frequency_hz);
        if (!(magnitude > 0.0) || !std::isfinite(magnitude))
            return magnitude > 0.0 ? -floor_db : floor_db;
        db += 20.0 * std::log10(magnitude);
    }
    return std::fmax(db, floor_db);
}

std::vector<double> log_frequencies(double low_hz, double high_hz, size_t count)
{
    std::vector<double> result;
    if (count == 0)
        return result;
    if (count == 1)
        return {low_hz};
    const double step = std::log(high_hz / low_hz) / static_cast<double>(count - 1);
    for (size_t i = 0; i < count; ++i)
        result.push_back(low_hz * std::exp(step * static_cast<double>(i)));
    result.back() = high_hz;
    return result;
}

} // namespace c7ectl
