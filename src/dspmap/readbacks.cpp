// SPDX-License-Identifier: MIT
// Level readbacks: the mean-square level meter, the headroom counter and the master gain.
#include <array>
#include <cmath>

#include "dspmap/dspmap_internal.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "util/fixed_point.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

// The cells are in facts/cells.h. The master gain is the output gain cell, read back.
using vc7e::headroom_cell;
using vc7e::headroom_step_db;
using vc7e::level_cells;
constexpr const auto &master_gain_cells = vc7e::output_gain_cells;

using vc7e::level_floor_db;
using vc7e::readback_gain_db;

} // namespace

extern "C" {

VC7E_API int alsa_helper_get_level(int channel, double *level_out)
{
    if (channel == -1)
        return VL_ERR_NOT_SUPPORTED;
    if (channel == 1 && !dsp_def_get_has_right_input_readback())
        return VL_ERR_NOT_SUPPORTED;
    if (channel < 0 || static_cast<size_t>(channel) >= level_cells.size() || level_out == nullptr)
        return VL_ERR_INVALID;

    std::array<uint8_t, vc7e::word_size> word{};
    const int ret =
        alsa_read_bytes(level_cells[static_cast<size_t>(channel)], word.data(), word.size());
    if (ret != VL_OK) {
        *level_out = 0.0;
        return ret;
    }
    const double mean_square = vc7e::decode_523(word.data());
    // A negative mean square is no level at all: it reads as the floor, not as NaN.
    double level = level_floor_db;
    if (mean_square > 0.0)
        level = util_linear_gain_to_db(std::sqrt(mean_square)) - readback_gain_db;
    if (level < level_floor_db)
        level = level_floor_db;
    *level_out = level;
    return VL_OK;
}

VC7E_API int alsa_helper_read_master_gain(unsigned int channel, double *gain_out)
{
    if (channel >= master_gain_cells.size() || gain_out == nullptr)
        return VL_ERR_INVALID;
    std::array<uint8_t, vc7e::word_size> word{};
    const int ret = alsa_read_bytes(master_gain_cells[channel], word.data(), word.size());
    if (ret != VL_OK)
        return ret;
    *gain_out = util_linear_gain_to_db(std::fabs(vc7e::decode_523(word.data())));
    return VL_OK;
}

VC7E_API int alsa_helper_get_headroom_levels(double *headroom_out)
{
    if (headroom_out == nullptr)
        return VL_ERR_INVALID;
    std::array<uint8_t, vc7e::word_size> word{};
    if (alsa_read_bytes(headroom_cell, word.data(), word.size()) != VL_OK)
        return VL_ERR_FAILED;
    const double h = headroom_step_db * static_cast<double>(word[3]);
    *headroom_out = common_util_double_is_equal(h, 0.0, 0.01) ? h : -h;
    return VL_OK;
}

} // extern "C"
