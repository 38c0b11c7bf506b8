// SPDX-License-Identifier: MIT
// Magnitude and phase response of a chain of biquads at the DSP's sample rate.
#ifndef C7ECTL_RESPONSE_H
#define C7ECTL_RESPONSE_H

#include <complex>
#include <vector>

#include "facts/facts.h"
#include "vantrel/common.h"

namespace c7ectl {

constexpr double response_sample_rate_hz = vc7e::dsp_sample_rate_hz;

double biquad_magnitude(const iir_coeffs &coeffs, double frequency_hz);
// H(e^jw) of one biquad: its magnitude above, its phase below.
std::complex<double> biquad_response(const iir_coeffs &coeffs, double frequency_hz);
// The phase of a chain in degrees, wrapped to (-180, 180]; a chain with no sections has none.
double chain_phase_deg(const std::vector<iir_coeffs> &chain, double frequency_hz);
// In dB; a chain with no sections is flat (0 dB). A zero magnitude reads as -200 dB.
double chain_magnitude_db(const std::vector<iir_coeffs> &chain, double frequency_hz);
// Log-spaced frequencies from low to high, both included.
std::vector<double> log_frequencies(double low_hz, double high_hz, size_t count);

} // namespace c7ectl

#endif
