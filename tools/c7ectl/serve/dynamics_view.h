// SPDX-License-Identifier: MIT
// The dynamics of `serve` as the card holds them: the static curve of each compressor (its gain
// table over the table's input grid, with its pre- and post-gain), the soft clip's transfer and
// the Compressor and Limiter switches, decoded from the cells with the parameter map's facts.
#ifndef C7ECTL_SERVE_DYNAMICS_VIEW_H
#define C7ECTL_SERVE_DYNAMICS_VIEW_H

#include <jansson.h>

#include <optional>
#include <string>
#include <vector>

#include "card/card.h"

namespace c7ectl {

struct compressor_view {
    std::string band; // "low", "high"
    std::string table_cell;
    std::string problem; // why the curve cannot be shown; empty when it can
    std::vector<double> input_db;
    // Output level for each input; none where the table silences the input (a zero gain).
    std::vector<std::optional<double>> output_db;
    std::optional<double> pre_gain_db;
    std::optional<double> post_gain_db;
};

// A block's bypass mux: "on" (its own path passes), "bypassed", "muted", or "missing".
struct switch_view {
    std::string state = "missing";
};

struct soft_clip_view {
    std::string problem;
    double alpha = 0.0;
    double inverse = 0.0;
    std::vector<double> input; // linear, full scale 1.0
    std::vector<double> output;
};

struct dynamics_view {
    std::vector<compressor_view> compressors; // the low band, then the high band
    switch_view compressor_switch;
    switch_view limiter_switch;
    soft_clip_view soft_clip;
};

dynamics_view read_dynamics_view(const card_snapshot &card);
json_t *dynamics_json(const dynamics_view &view);

// The soft clip's static function: alpha scales the input into a cubic that saturates at 2/3,
// the inverse scales it back.
double soft_clip_output(double alpha, double inverse, double input);

} // namespace c7ectl

#endif
