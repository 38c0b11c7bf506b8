// SPDX-License-Identifier: MIT
// Dynamics blocks: the two compressors, the compressor crossover, the soft clip, the limiter with
// delay and the crossover bypass detector.
#include <array>
#include <bit>
#include <cmath>

#include "common/log.h"
#include "dspmap/compressor_words.h"
#include "dspmap/dspmap_internal.h"
#include "dspmap/limiter_words.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "sigproc/filt.h"
#include "util/fixed_point.h"
#include "util/saturate.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

using vc7e::word_bytes;

constexpr double sample_rate_hz = vc7e::dsp_sample_rate_hz;

// Indexed by compressor type: 0 the low band, 1 the high band (facts/facts.h).
constexpr const auto &compressors = vc7e::compressor_cell_sets;

// The curves and the gain table's grid are in facts/facts.h.

// Every input of the words, doubles by their bits: a NaN matches itself, and -0 is not 0.
struct compressor_key {
    int32_t attack;
    uint32_t hold;
    uint32_t release;
    uint64_t noise_threshold;
    int32_t curve;
    uint64_t pre_gain;
    uint64_t post_gain;
    bool operator==(const compressor_key &) const = default;
};

compressor_key key_of(const compressor_settings &s)
{
    return {s.attack,
            s.hold,
            s.release,
            std::bit_cast<uint64_t>(s.noise_threshold),
            s.curve,
            std::bit_cast<uint64_t>(s.pre_gain),
            std::bit_cast<uint64_t>(s.post_gain)};
}

struct compressor_memo {
    bool valid;
    compressor_key key;
    vc7e::compressor_words words;
};

// Indexed by compressor type. Only pure arithmetic is remembered: every word is still written.
std::array<compressor_memo, 2> compressor_memos{};

constexpr const auto &xo_low = vc7e::compressor_xo_low;
constexpr const auto &xo_high = vc7e::compressor_xo_high;
// Any value not above 0 asks the designer for its Butterworth default.
constexpr double xo_quality = -1.0;

constexpr const char *soft_clip_alpha = vc7e::soft_clip_alpha_cell;
constexpr const char *soft_clip_inverse = vc7e::soft_clip_inverse_cell;

// The limiter with delay and the crossover bypass detector (facts/cells.h).
using vc7e::limiter_cell_count;
using vc7e::limiter_cells;
constexpr const auto &bypass_cells = vc7e::xo_bypass_cells;
constexpr int32_t bypass_index_limit = 10;

int write_words(const char *name, const uint8_t *data, size_t count)
{
    return alsa_write_bytes(name, data, count);
}

} // namespace

namespace vc7e {

compressor_words make_compressor_words(const compressor_settings &settings)
{
    compressor_words w{};
    w.attack = encode_523(util_calc_attack(static_cast<double>(settings.attack)));
    w.hold = encode_280(static_cast<int32_t>(util_calc_hold(settings.hold)));
    w.release = encode_523(util_calc_release(settings.release));

    w.curve_known =
        settings.curve >= 0 && static_cast<size_t>(settings.curve) < compressor_curves.size();
    if (!w.curve_known)
        return w;
    const compressor_curve &knee = compressor_curves[static_cast<size_t>(settings.curve)];
    for (size_t i = 0; i < compressor_table_points; ++i) {
        const double x = compressor_table_input_db(i);
        double out_db = 0.0;
        double out_gain = 0.0;
        util_calc_comp_table_entry(&out_db, &out_gain, x, settings.noise_threshold,
                                   knee.threshold_db, knee.ratio);
        const word_bytes g = encode_523(out_gain);
        for (size_t j = 0; j < g.size(); ++j)
            w.table[i * word_size + j] = g[j];
    }
    w.pre_gain = dspmap_gain_word(settings.pre_gain);
    w.post_gain = dspmap_gain_word(settings.post_gain);
    return w;
}

const compressor_words &remembered_compressor_words(size_t type,
                                                    const compressor_settings &settings)
{
    compressor_memo &m = compressor_memos.at(type);
    const compressor_key key = key_of(settings);
    if (!m.valid || !(m.key == key)) {
        m.words = make_compressor_words(settings);
        m.key = key;
        m.valid = true;
    }
    return m.words;
}

limiter_words make_limiter_words(int32_t delay_ms, int32_t lowest_freq_hz,
                                 bool delay_limiter_enabled, bool hard_limiter_enabled,
                                 const double *xo_thresholds_db, double threshold_db)
{
    limiter_words w{};
    const int32_t d = delay_limiter_enabled ? delay_ms : 0;
    const double dd = static_cast<double>(d);

    w.delay = encode_523(dd / 25.0);
    w.unity = encode_523(util_db_to_linear_gain(0.0));
    w.delay_hold = encode_280(static_cast<int32_t>(util_calc_hold(static_cast<uint32_t>(d))));
    w.delay_release = encode_280(3000);

    w.smoothing = dsp_def_get_iir_bypass_coeffs();
    if (d > 0) {
        const double n = std::fma(dd / 1000.0, sample_rate_hz, 1.0);
        const float e = static_cast<float>(-2.004321373782642 / n);
        const float k = std::pow(10.0f, e);
        const double tau = (1.0 / (1.0 - static_cast<double>(k))) / sample_rate_hz;
        sp_filt_rma(&w.smoothing.b0, &w.smoothing.b1, &w.smoothing.b2, &w.smoothing.a1,
                    &w.smoothing.a2, sample_rate_hz, tau);
    }

    // The doubling wraps as 32-bit arithmetic does, without signed overflow; h saturates (a
    // zero frequency gives an infinite h, and the hold limit applies).
    const auto twice = static_cast<int32_t>(static_cast<uint32_t>(lowest_freq_hz) * 2u);
    const uint32_t h = saturate_ceil<uint32_t>(1000.0 / static_cast<double>(twice));
    w.freq_hold = encode_280(static_cast<int32_t>(util_calc_hold(h)));
    w.freq_release = encode_280(3000);

    const auto pick = [](bool on) {
        word_bytes b{};
        const uint8_t *src = on ? dsp_def_sigma_one : dsp_def_sigma_zero;
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = src[i];
        return b;
    };
    w.select_hard = pick(hard_limiter_enabled && !delay_limiter_enabled);
    w.select_both = pick(hard_limiter_enabled && delay_limiter_enabled);
    w.select_delay = pick(delay_limiter_enabled && !hard_limiter_enabled);

    const double g = util_db_to_linear_gain(threshold_db);
    w.threshold = encode_523(g);
    w.one = pick(true);

    const auto pair = [](double gain) {
        std::array<uint8_t, 2 * word_size> b{};
        const word_bytes pos = encode_523(gain);
        const word_bytes neg = encode_523(-gain);
        for (size_t i = 0; i < word_size; ++i) {
            b[i] = pos[i];
            b[word_size + i] = neg[i];
        }
        return b;
    };
    w.threshold_pair = pair(g);
    w.xo_pairs[0] = pair(util_db_to_linear_gain(xo_thresholds_db[0]));
    w.xo_pairs[1] = pair(util_db_to_linear_gain(xo_thresholds_db[1]));
    return w;
}

int32_t crossover_bypass_index(double threshold_db)
{
    int32_t i = saturate_ceil<int32_t>(-threshold_db / 3.0);
    if (i < 0)
        i = 0;
    if (i > bypass_index_limit) {
        lib_log(LOG_WARNING, "Limiting the crossover bypass index to 0x%02X", bypass_index_limit);
        i = bypass_index_limit;
    }
    return i;
}

} // namespace vc7e

extern "C" {

VC7E_API int alsa_helper_set_compressor(int32_t type, const compressor_settings *settings)
{
    if (type != 0 && type != 1) {
        lib_log(LOG_ERR, "Unknown compressor type %d", type);
        return VL_ERR_FAILED;
    }
    if (settings == nullptr)
        return VL_ERR_INVALID;
    const vc7e::compressor_cells &cells = compressors[static_cast<size_t>(type)];
    const vc7e::compressor_words &w =
        vc7e::remembered_compressor_words(static_cast<size_t>(type), *settings);

    int ret = vc7e::dspmap_write_word(cells.attack, w.attack.data());
    if (ret != VL_OK)
        return ret;
    ret = vc7e::dspmap_write_word(cells.hold, w.hold.data());
    if (ret != VL_OK)
        return ret;
    ret = vc7e::dspmap_write_word(cells.release, w.release.data());
    if (ret != VL_OK)
        return ret;
    if (!w.curve_known)
        return VL_ERR_INVALID;
    ret = write_words(cells.table, w.table.data(), w.table.size());
    if (ret != VL_OK)
        return ret;
    ret = vc7e::dspmap_write_word(cells.pre_gain, w.pre_gain.data());
    if (ret != VL_OK)
        return ret;
    return vc7e::dspmap_write_word(cells.post_gain, w.post_gain.data());
}

VC7E_API int alsa_helper_set_compressor_crossover(int32_t low_hz, int32_t high_hz)
{
    iir_coeffs c{};
    sp_filt_lp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, static_cast<double>(low_hz),
               xo_quality);
    int ret = alsa_helper_write_biquad(xo_low[0], &c);
    if (ret != VL_OK)
        return ret;
    ret = alsa_helper_write_biquad(xo_low[1], &c);
    if (ret != VL_OK)
        return ret;

    sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, static_cast<double>(high_hz),
               xo_quality);
    ret = alsa_helper_write_biquad(xo_high[0], &c);
    if (ret != VL_OK)
        return ret;
    return alsa_helper_write_biquad(xo_high[1], &c);
}

VC7E_API int alsa_helper_set_soft_clip(double alpha)
{
    const word_bytes a = vc7e::encode_523(alpha);
    const word_bytes inverse = vc7e::encode_523(1.0 / alpha);
    const int ret = vc7e::dspmap_write_word(soft_clip_alpha, a.data());
    if (ret != VL_OK)
        return ret;
    return vc7e::dspmap_write_word(soft_clip_inverse, inverse.data());
}

VC7E_API int alsa_helper_set_limiter_with_delay(int32_t delay_ms, int32_t lowest_freq_hz,
                                                bool delay_limiter_enabled,
                                                bool hard_limiter_enabled,
                                                const double *xo_thresholds_db, double threshold_db)
{
    if (xo_thresholds_db == nullptr)
        return VL_ERR_INVALID;
    const vc7e::limiter_words w =
        vc7e::make_limiter_words(delay_ms, lowest_freq_hz, delay_limiter_enabled,
                                 hard_limiter_enabled, xo_thresholds_db, threshold_db);

    struct step {
        const uint8_t *data;
        size_t count;
    };
    // Write 5 (index 4) is the smoothing biquad, written through the biquad path.
    const std::array<step, limiter_cell_count> steps = {{
        {w.delay.data(), w.delay.size()},
        {w.unity.data(), w.unity.size()},
        {w.delay_hold.data(), w.delay_hold.size()},
        {w.delay_release.data(), w.delay_release.size()},
        {nullptr, 0},
        {w.freq_hold.data(), w.freq_hold.size()},
        {w.freq_release.data(), w.freq_release.size()},
        {w.select_hard.data(), w.select_hard.size()},
        {w.select_both.data(), w.select_both.size()},
        {w.select_delay.data(), w.select_delay.size()},
        {w.threshold.data(), w.threshold.size()},
        {w.one.data(), w.one.size()},
        {w.threshold_pair.data(), w.threshold_pair.size()},
        {w.xo_pairs[0].data(), w.xo_pairs[0].size()},
        {w.xo_pairs[1].data(), w.xo_pairs[1].size()},
    }};
    constexpr size_t smoothing_step = 4;
    constexpr size_t first_xo_step = 13;

    int ret = VL_OK;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i >= first_xo_step && !dsp_def_get_has_xo())
            break;
        if (i == smoothing_step)
            ret = alsa_helper_write_biquad(limiter_cells[i], &w.smoothing);
        else
            ret = write_words(limiter_cells[i], steps[i].data, steps[i].count);
        if (ret != VL_OK)
            return ret;
    }
    return VL_OK;
}

VC7E_API int alsa_helper_write_crossover_bypass_threshold(double threshold_db)
{
    const word_bytes index = vc7e::encode_280(vc7e::crossover_bypass_index(threshold_db));
    const int ret = vc7e::dspmap_write_word(bypass_cells[0], index.data());
    if (ret != VL_OK)
        return ret;
    return vc7e::dspmap_write_word(bypass_cells[1], dsp_def_sigma_zero);
}

} // extern "C"
