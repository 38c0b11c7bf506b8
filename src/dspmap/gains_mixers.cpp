// SPDX-License-Identifier: MIT
// Gain cells, mixing matrices, the codec's own output volume, the crossover gain and delay and
// the tone generator.
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "dspmap/dspmap_internal.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "util/fixed_point.h"
#include "util/saturate.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

using vc7e::word_bytes;

// The cells are in facts/cells.h.
using vc7e::comfort_noise_cell;
using vc7e::input_gain_blocks;
using vc7e::output_gain_cells;
using vc7e::xo_gain_cells;

// Each input gain block able to take [-144, 24] dB.
constexpr double block_min_db = vc7e::silence_db;
constexpr double block_max_db = 24.0;
constexpr int input_min_db = -432;
constexpr int input_max_db = 72;
static_assert(input_min_db == block_min_db * input_gain_blocks.size());
static_assert(input_max_db == block_max_db * input_gain_blocks.size());
constexpr double input_share_tolerance = 0.01;

// The codec's output volume: whole steps of vc7e::codec_volume_step_db; both channels written
// at once.
using vc7e::codec_channels;
using vc7e::codec_switch_controls;
using vc7e::codec_volume_controls;
constexpr int32_t codec_step_offset = vc7e::codec_volume_zero_step;
static_assert(vc7e::codec_volume_step_db == 1.0, "the writer rounds to whole dB");

using vc7e::loopback_mixer;
using vc7e::mic_mixer;
using vc7e::mixer_rows;
using vc7e::mode_mixer;
using vc7e::readback_mixer;
constexpr size_t mode_inputs = vc7e::mode_mixer_inputs;

using vc7e::tone_increment_cell;
using vc7e::tone_on_cell;

// What each input gain block holds: the word last written to it with success, unity (the DSP
// program's value at load) until then. A block whose write fails keeps it.
constexpr word_bytes unity_word = vc7e::encode_523(1.0);
std::array<word_bytes, input_gain_blocks.size()> input_block_words = {unity_word, unity_word,
                                                                      unity_word};

// The codec's output state, zero at load; both channels go out on every write.
int32_t codec_volume[codec_channels];
bool codec_switch[codec_channels];

bool names_other_channel(const vl_port &port, int32_t channel)
{
    return vl_port_has_state(&port, VL_PORT_STATE_CHANNEL) && vl_port_get_channel(&port) != channel;
}

// Every slot with a cell is written; a failure does not stop the loop.
template <size_t rows, size_t columns>
int write_matrix(const std::array<std::array<const char *, columns>, rows> &cells,
                 const double *gains)
{
    if (gains == nullptr)
        return VL_ERR_INVALID;
    int ret = VL_OK;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < columns; ++i) {
            if (cells[r][i] == nullptr)
                continue;
            const word_bytes w = vc7e::dspmap_gain_word(gains[r * columns + i]);
            const int step = vc7e::dspmap_write_word(cells[r][i], w.data());
            if (step != VL_OK)
                ret = step;
        }
    }
    return ret;
}

} // namespace

extern "C" {

VC7E_API int alsa_helper_set_mixer_output_gain(vl_port port, double gain_db)
{
    const word_bytes w = vc7e::dspmap_gain_word(gain_db);
    if (!names_other_channel(port, 0)) {
        const int ret = vc7e::dspmap_write_word(output_gain_cells[0], w.data());
        if (ret != VL_OK)
            return ret;
    }
    if (dsp_def_get_output_channels() < 2)
        return VL_OK;
    if (!names_other_channel(port, 1))
        return vc7e::dspmap_write_word(output_gain_cells[1], w.data());
    return VL_OK;
}

VC7E_API int alsa_helper_set_dsp_input_gain(vl_port port, double gain_db)
{
    if (vl_port_get_channel(&port) != 0)
        return VL_ERR_INVALID;
    if (!(gain_db >= input_min_db && gain_db <= input_max_db)) {
        lib_log(LOG_ERR, "Input gain '%.2lf' is not in supported gain range [%d, %d]", gain_db,
                input_min_db, input_max_db);
        return VL_ERR_INVALID;
    }
    // Filled from the first block on; a block that cannot be written hands its share on.
    double rest = gain_db;
    size_t written = 0;
    bool stale = false;
    for (size_t k = 0; k < input_gain_blocks.size(); ++k) {
        const double share =
            rest >= 0.0 ? std::min(rest, block_max_db) : std::max(rest, block_min_db);
        const word_bytes w = vc7e::dspmap_gain_word(share);
        if (vc7e::dspmap_write_word(input_gain_blocks[k], w.data()) == VL_OK) {
            input_block_words[k] = w;
            rest -= share;
            ++written;
            continue;
        }
        lib_log(LOG_WARNING, "Failed to write input gain block #%zu", k);
        // A block that already holds its share has it; one at unity hands its share on. Any
        // other word (a mute, a share it no longer gets) stays in series with the rest.
        if (input_block_words[k] == w)
            rest -= share;
        else if (input_block_words[k] != unity_word)
            stale = true;
    }
    // With no block written the blocks hold whatever they held before, even when there was
    // no share to hand on (0 dB).
    if (written == 0 || stale)
        return VL_ERR_FAILED;
    return common_util_double_is_equal(rest, 0.0, input_share_tolerance) ? VL_OK : VL_ERR_FAILED;
}

VC7E_API bool alsa_helper_using_digital_input(void)
{
    char *item = nullptr;
    if (alsa_read_simple_control(vc7e::codec_input_select, &item) != VL_OK) {
        std::free(item);
        return false;
    }
    const bool digital = item != nullptr && std::strcmp(item, vc7e::codec_digital_input_item) == 0;
    std::free(item);
    return digital;
}

VC7E_API int alsa_helper_set_comfort_noise_gain(double gain_db)
{
    const word_bytes w =
        vc7e::encode_523(util_db_to_linear_gain(gain_db) * vc7e::noise_gain_factor);
    return vc7e::dspmap_write_word(comfort_noise_cell, w.data());
}

VC7E_API int alsa_helper_set_codec_output_gain(int32_t channel, bool muted, double gain_db)
{
    if (channel < 0 || static_cast<size_t>(channel) >= codec_channels)
        return VL_ERR_INVALID;
    // Rounded half away from zero; the offset is added in 64 bits so a saturated step stays
    // defined.
    const int64_t step =
        static_cast<int64_t>(vc7e::saturate_round<int32_t>(gain_db)) + codec_step_offset;
    codec_volume[channel] = static_cast<int32_t>(std::min<int64_t>(step, INT32_MAX));
    codec_switch[channel] = !muted;

    const std::array<uint8_t, codec_channels> switches = {
        static_cast<uint8_t>(codec_switch[0] ? 1 : 0),
        static_cast<uint8_t>(codec_switch[1] ? 1 : 0)};
    // All four are written whatever fails; the last failure is the result.
    int ret = VL_OK;
    for (const char *name : codec_volume_controls) {
        const int step_ret = alsa_write_integers(name, codec_volume, codec_channels);
        if (step_ret != VL_OK)
            ret = step_ret;
    }
    for (const char *name : codec_switch_controls) {
        const int step_ret = alsa_write_booleans(name, switches.data(), switches.size());
        if (step_ret != VL_OK)
            ret = step_ret;
    }
    return ret;
}

VC7E_API int alsa_helper_set_mixer_mode(vl_port port, const double *gains, size_t count)
{
    if (gains == nullptr || count != mode_inputs) {
        lib_log(LOG_ERR, "Invalid input while writing mixer (number of gains: '%zu')", count);
        return VL_ERR_INVALID;
    }
    const int32_t channel = vl_port_get_channel(&port);
    if (channel < 0 || static_cast<size_t>(channel) >= mixer_rows)
        return VL_ERR_INVALID;
    const auto &row = mode_mixer[static_cast<size_t>(channel)];
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == nullptr)
            continue;
        const word_bytes w = vc7e::dspmap_gain_word(gains[i]);
        if (vc7e::dspmap_write_word(row[i], w.data()) != VL_OK)
            return VL_ERR_FAILED;
    }
    return VL_OK;
}

VC7E_API int alsa_helper_input_set_mixer_mic(const double *gains)
{
    return write_matrix(mic_mixer, gains);
}

VC7E_API int alsa_helper_set_mixer_loopback(const double *gains)
{
    return write_matrix(loopback_mixer, gains);
}

VC7E_API int alsa_helper_set_output_mixer(const double *gains)
{
    return write_matrix(readback_mixer, gains);
}

VC7E_API int alsa_helper_set_xo_gain(int32_t channel, bool inverted, double gain_db)
{
    if (channel < 0 || static_cast<size_t>(channel) >= xo_gain_cells.size())
        return VL_ERR_INVALID;
    double g = util_db_to_linear_gain(gain_db);
    if (inverted)
        g = -g;
    const word_bytes w = vc7e::encode_523(g);
    return vc7e::dspmap_write_word(xo_gain_cells[static_cast<size_t>(channel)], w.data());
}

VC7E_API int alsa_helper_set_xo_delay(int32_t channel, double delay)
{
    // The crossover has no delay cell.
    (void)channel;
    (void)delay;
    return VL_ERR_INVALID;
}

VC7E_API int alsa_helper_set_tone_gen(int32_t muted, int32_t frequency_hz)
{
    const int ret =
        vc7e::dspmap_write_word(tone_on_cell, muted != 0 ? dsp_def_sigma_zero : dsp_def_sigma_one);
    if (ret != VL_OK)
        return ret;
    const word_bytes w = vc7e::encode_523(vc7e::tone_increment(static_cast<double>(frequency_hz)));
    return vc7e::dspmap_write_word(tone_increment_cell, w.data());
}

} // extern "C"
