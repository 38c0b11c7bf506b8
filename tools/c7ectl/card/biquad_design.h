// SPDX-License-Identifier: MIT
// Biquads designed from a filter description (audio-EQ cookbook forms), normalised to a0 = 1.
#ifndef C7ECTL_BIQUAD_DESIGN_H
#define C7ECTL_BIQUAD_DESIGN_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"
#include "vantrel/common.h"

namespace c7ectl {

enum class filter_shape { peaking, low_shelf, high_shelf, high_pass, low_pass };

struct filter_description {
    filter_shape shape;
    double frequency_hz;
    double gain_db; // peaking and shelves only
    double q;       // peaking, high-pass and low-pass: quality; shelves: slope S
};

constexpr double design_sample_rate_hz = vc7e::dsp_sample_rate_hz;

std::optional<filter_shape> parse_filter_shape(std::string_view name);
// Every name parse_filter_shape takes ("peak", "peaking", "lowshelf", ...).
std::vector<std::string> filter_shape_names();

// Empty error on success. Refuses frequencies outside (0, fs/2), a quality or slope that is not
// positive, and results the DSP's 5.23 words cannot hold (|coefficient| >= 16).
iir_coeffs design_biquad(const filter_description &description, std::string &error);

// True when every coefficient fits a 5.23 word.
bool fits_523(const iir_coeffs &coeffs);

} // namespace c7ectl

#endif
