// SPDX-License-Identifier: MIT
// A magnitude-response picture as SVG: 20 Hz to 24 kHz on a log axis, dB upwards.
#ifndef C7ECTL_SVG_PLOT_H
#define C7ECTL_SVG_PLOT_H

#include <array>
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

// One colour per curve, in the order the curves come; the tuning page draws its chains with the
// same table (served in GET /api/facts), so a chain keeps its colour between the two. Seven: one
// for each chain the page draws (speaker, two microphones, preset EQ, three dynamic EQ banks).
constexpr std::array<const char *, 7> plot_colours{"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                                   "#ff7f0e", "#8c564b", "#e377c2"};

std::string render_svg(const std::string &title, const std::vector<plot_curve> &curves);

} // namespace c7ectl

#endif
