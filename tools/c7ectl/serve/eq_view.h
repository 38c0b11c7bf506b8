// SPDX-License-Identifier: MIT
// The EQ curves of `serve` and the bands behind them: the speaker and microphone chains of
// `plot`, the preset EQ and the three dynamic EQ banks, each band with the slot request that
// rewrites it.
#ifndef C7ECTL_SERVE_EQ_VIEW_H
#define C7ECTL_SERVE_EQ_VIEW_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "vantrel/common.h"

namespace c7ectl {

// What set_iir_band needs to rewrite one band; absent for cells no slot writes directly (the
// enhancement's pass filter).
struct band_target {
    std::string_view port; // "out", "in0", "in1"
    uint32_t block = 0;
    size_t bank = 0;
    size_t band = 0;
};

struct band_view {
    std::string cell;
    size_t section = 0; // biquad inside the cell (the dynamic EQ banks hold eleven)
    bool present = false;
    iir_coeffs coeffs{1.0, 0.0, 0.0, 0.0, 0.0};
    std::string role; // "compensation 0", "aux 3", ...
    std::optional<band_target> target;
};

struct chain_view {
    std::string id;
    std::string label;
    std::vector<band_view> bands;
    std::vector<double> magnitudes_db; // at curve_frequencies(), the chain as it stands
    std::vector<double> phases_deg;    // the same points' phase, wrapped to (-180, 180]
    size_t missing = 0;
};

const std::vector<double> &curve_frequencies();
// Without curves: the bands alone, for a request that writes one and draws nothing.
std::vector<chain_view> read_chain_views(const card_snapshot &card, bool with_curves = true);
// The names the page and the band request use.
bool known_chain(std::string_view id);
// "dynamic0" for the dynamic EQ's bank 0.
std::string dynamic_chain_id(size_t bank);

} // namespace c7ectl

#endif
