// SPDX-License-Identifier: MIT
// A magnitude-response picture as SVG: 20 Hz to 24 kHz on a log axis, dB upwards.
#ifndef C7ECTL_SVG_PLOT_H
#define C7ECTL_SVG_PLOT_H

#include <string>
#include <vector>

#include "facts/facts.h"

namespace c7ectl {

struct plot_curve {
    std::string label;
    std::vector<double> frequencies_hz;
    std::vector<double> magnitudes_db;
};

constexpr double plot_low_hz = 20.0;
// Up to half the DSP's sample rate.
constexpr double plot_high_hz = vc7e::dsp_nyquist_hz;

std::string render_svg(const std::string &title, const std::vector<plot_curve> &curves);

} // namespace c7ectl

#endif
