// SPDX-License-Identifier: MIT
// Detectors and fixed filters: the dynamic EQ banks and their level detector, the readback level
// filter, the VAD parameters, the smoothing filters and the pass filter.
#include <array>

#include "common/log.h"
#include "dspmap/dspmap_internal.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "sigproc/filt.h"
#include "util/fixed_point.h"
#include "util/saturate.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

using vc7e::word_bytes;

constexpr double sample_rate_hz = vc7e::dsp_sample_rate_hz;
constexpr int sample_rate_int = vc7e::dsp_sample_rate_int;

// The cells are in facts/facts.h and facts/cells.h.
using vc7e::dynamic_eq_bands;
using vc7e::dynamic_eq_banks;
using vc7e::pass_filters;

constexpr const vc7e::detector_cells &detector = vc7e::dynamic_eq_detector;

// The detector table: word i belongs to the input level 3 i - 96 dB (-96 dB to +24 dB).
constexpr size_t detector_points = 41;
constexpr int detector_first_db = -96;
constexpr int detector_step_db = 3;
static_assert(detector_first_db + detector_step_db * static_cast<int>(detector_points - 1) == 24);
// The table falls from 1 to 0 over the 30 dB below the detector level.
constexpr int detector_span_db = 30;
constexpr double detector_attack_ms = 0.0;
constexpr uint32_t detector_hold_ms = 2000;
constexpr uint32_t detector_release_ms = 2000;

using vc7e::level_filter_cell;
constexpr double level_filter_hp_hz = 250.0;
constexpr double level_filter_hp_quality = 0.4;

using vc7e::vad_cells;
// An unsigned copy of the rate, so that the hang time product below is formed in 32-bit unsigned
// arithmetic.
constexpr auto samples_per_ms = static_cast<uint32_t>(vc7e::dsp_samples_per_ms);
// Any value not above 0 asks the designer for its Butterworth default.
constexpr double vad_hp_quality = -1.0;

constexpr const char *ema_vad_slew = vc7e::ema_vad_slew_cell;
constexpr const char *ema_level = vc7e::ema_level_cell;
constexpr double ema_vad_slew_tau_s = 0.005;
constexpr double ema_level_tau_s = 0.05;

} // namespace

extern "C" {

// Replaces the whole bank in a single write. Bands beyond count are filled with the bypass filter,
// so coefficients from an earlier, longer set do not stay active.
VC7E_API int alsa_helper_write_dynamic_eq(size_t bank, const iir_coeffs *coeffs, size_t count)
{
    // The bank has room for eleven biquads; anything more, or another bank, is refused whole.
    if (bank >= dynamic_eq_banks.size() || count > dynamic_eq_bands)
        return VL_ERR_INVALID;
    // A null pointer is accepted together with a count of 0, which sets the entire bank to bypass.
    if (coeffs == nullptr && count > 0)
        return VL_ERR_INVALID;
    std::array<uint8_t, dynamic_eq_bands * vc7e::biquad_bytes> image{};
    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    // With count 3, bands 0 to 2 come from the caller and bands 3 to 10 are bypass. The index test
    // comes before the address is taken, so coeffs is not indexed past count.
    for (size_t i = 0; i < dynamic_eq_bands; ++i)
        alsa_helper_pack_biquad(i < count ? &coeffs[i] : &bypass,
                                image.data() + i * vc7e::biquad_bytes);
    return alsa_write_bytes(dynamic_eq_banks[bank], image.data(), image.size());
}

// Sets the weighting filter, then the level table, then the time constants. A failure in the first
// two ends the call at once, leaving the later cells as they were.
VC7E_API int alsa_helper_write_dynamic_eq_detector(double level_db)
{
    int ret = VL_OK;
    // Only a program without a crossover has its weighting filter set to bypass here; otherwise
    // that cell is left untouched.
    if (!dsp_def_get_has_xo()) {
        const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
        ret = alsa_helper_write_biquad(detector.weighting, &bypass);
        if (ret != VL_OK)
            return ret;
    }

    // The table's upper end lies 2 dB below the requested level, limited to the range from
    // silence_db to -2 dB and rounded to a whole dB. A level of -10 gives -12, and a level of 0 or
    // more gives -2.
    const int o =
        vc7e::saturate_round<int>(common_util_clamp(nullptr, vc7e::silence_db, level_db - 2.0, -2.0));
    std::array<uint8_t, detector_points * vc7e::word_size> table{};
    for (size_t i = 0; i < detector_points; ++i) {
        // t is the entry's input level relative to o. With o = -12, entry 18 (-42 dB) has t = -30
        // and gets 1, entry 23 (-27 dB) has t = -15 and gets 0.5, and entry 28 (-12 dB) has t = 0
        // and gets 0. At t = -30 the slope formula also yields 1, so the two branches meet without
        // a jump.
        const int t = detector_step_db * static_cast<int>(i) + detector_first_db - o;
        double value = 0.0;
        if (t < -detector_span_db)
            value = 1.0;
        else if (t < 0)
            value = static_cast<double>(t) / -static_cast<double>(detector_span_db);
        const word_bytes w = vc7e::encode_523(value);
        for (size_t j = 0; j < w.size(); ++j)
            table[i * vc7e::word_size + j] = w[j];
    }
    ret = alsa_write_bytes(detector.table, table.data(), table.size());
    if (ret != VL_OK)
        return ret;

    // The time constants are fixed; all three are written whatever one of them answers, and
    // the first refusal is the result.
    const word_bytes attack = vc7e::encode_523(util_calc_attack(detector_attack_ms));
    const int attack_ret = vc7e::dspmap_write_word(detector.attack, attack.data());
    if (attack_ret != VL_OK)
        lib_log(LOG_WARNING, "Failed to write attack time %.16lf ms", detector_attack_ms);

    // Hold is an integer count and uses the 28.0 format, while attack and release are fractional
    // and use 5.23. Swapping the encoders would scale the value wrongly.
    const word_bytes hold =
        vc7e::encode_280(static_cast<int32_t>(util_calc_hold(detector_hold_ms)));
    const int hold_ret = vc7e::dspmap_write_word(detector.hold, hold.data());
    if (hold_ret != VL_OK)
        lib_log(LOG_WARNING, "Failed to write hold time %u ms", detector_hold_ms);

    const word_bytes release = vc7e::encode_523(util_calc_release(detector_release_ms));
    ret = vc7e::dspmap_write_word(detector.release, release.data());
    if (ret != VL_OK)
        lib_log(LOG_WARNING, "Failed to write release time %.16lf ms",
                static_cast<double>(detector_release_ms));
    // ret holds just the release result by now, so the attack and hold results are examined ahead
    // of it, in the order of their writes.
    if (attack_ret != VL_OK)
        return attack_ret;
    return hold_ret != VL_OK ? hold_ret : ret;
}

// Picks coefficients by mode and writes them to one cell. An unknown mode returns before the
// write, so the current filter stays in place.
VC7E_API int alsa_helper_set_level_filter(const level_filter_settings *settings)
{
    if (settings == nullptr)
        return VL_ERR_INVALID;
    iir_coeffs c{};
    switch (settings->mode) {
    case 0:
        // This is the one mode that reads frequency_hz; mode 1 uses the fixed 250 Hz and 0.4
        // quality, and mode 2 passes the signal unchanged.
        util_sigma_peaking_filter(sample_rate_int, settings->frequency_hz, &c.b0, &c.b1, &c.b2,
                                  &c.a1, &c.a2);
        break;
    case 1:
        sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, level_filter_hp_hz,
                   level_filter_hp_quality);
        break;
    case 2:
        c = dsp_def_get_iir_bypass_coeffs();
        break;
    default:
        return VL_ERR_INVALID;
    }
    return alsa_helper_write_biquad(level_filter_cell, &c);
}

// Writes the hang time, the noise reference and then the two high-pass cells, stopping at the
// first failure; the cells written before it keep their new values.
VC7E_API int alsa_helper_set_vad_parameters(const vad_parameters *vad)
{
    if (vad == nullptr)
        return VL_ERR_INVALID;
    // 32-bit multiplication as the DSP program expects, wrapping instead of overflowing.
    const auto samples =
        static_cast<int32_t>(static_cast<uint32_t>(vad->hang_time) * samples_per_ms);
    // The temporary word lives until the end of the full expression, so its data pointer is valid
    // for the duration of the write.
    int ret = vc7e::dspmap_write_word(vad_cells.hang_time, vc7e::encode_280(samples).data());
    if (ret != VL_OK)
        return ret;

    // The factor is applied to the linear gain, after the conversion from dB and before encoding.
    const word_bytes noise =
        vc7e::encode_523(util_db_to_linear_gain(vad->noise_ref) * vc7e::noise_gain_factor);
    ret = vc7e::dspmap_write_word(vad_cells.noise_ref, noise.data());
    if (ret != VL_OK)
        return ret;

    iir_coeffs c{};
    sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz,
               static_cast<double>(vad->high_pass_freq), vad_hp_quality);
    ret = alsa_helper_write_biquad(vad_cells.high_pass[0], &c);
    if (ret != VL_OK)
        return ret;
    // Both cells take the same coefficients, so a change of cutoff has to reach the two of them.
    return alsa_helper_write_biquad(vad_cells.high_pass[1], &c);
}

// The VAD slew filter, with its 5 ms constant, is written only where the program has a VAD; the
// level filter, with 50 ms, is written in either case unless the slew write fails.
VC7E_API int alsa_helper_set_default_ema_filters(void)
{
    iir_coeffs c{};
    if (dsp_def_get_has_vad()) {
        sp_filt_rma(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, ema_vad_slew_tau_s);
        const int ret = alsa_helper_write_biquad(ema_vad_slew, &c);
        if (ret != VL_OK)
            return ret;
    }
    sp_filt_rma(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, ema_level_tau_s);
    return alsa_helper_write_biquad(ema_level, &c);
}

VC7E_API int alsa_helper_set_pass_filter(const iir_coeffs *coeffs, size_t index)
{
    // The index is tested before the pointer, so a call for a filter that does not exist is logged
    // even when its coefficients are null.
    if (index >= pass_filters.size()) {
        lib_log(LOG_ERR, "Avoid call to set pass filter with index '%zu' which doesn't exist",
                index);
        return VL_ERR_INVALID;
    }
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    return alsa_helper_write_biquad(pass_filters[index], coeffs);
}

} // extern "C"
