// SPDX-License-Identifier: MIT
// Dynamics: enhancements, pass filters, crossover gain and delay, AEC gain limit, two-way
// communication and VAD. Every input of the limiter ends in a rebuild of it.
#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"
#include "sigproc/filt.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Turns requests for enhancements, frequency ranges, crossover, echo cancellation and VAD into
// card writes, and keeps in dsp_state what later requests need. Requests that affect the limiter
// change only their own input there and then call dsp_refresh_limiter, which derives the settings
// afresh from the configuration, so overrides do not pile up. The corners of the enhancement and
// of the supported range meet in dsp_update_pass_filters, which also sets the limiter's lowest
// frequency. An input therefore has to be stored before the refresh that is meant to use it.
constexpr double sample_rate_hz = vc7e::dsp_sample_rate_hz;
// About 1/sqrt(2), the Q of a second-order Butterworth section: no peak at the corner.
constexpr double pass_filter_q = 0.7071;
constexpr double limiter_freq_min_hz = 20.0;
constexpr double limiter_freq_max_hz = 24000.0;
using vc7e::xo_delay_max_ms;
constexpr int32_t selector_first = 0;
constexpr int32_t selector_second = 1;

// The clamp keeps the value inside int32 range, so the truncation is always defined.
int32_t limiter_lowest_freq(int32_t low_hz)
{
    // A negative corner, meaning no low cut, ends at the minimum: -1 gives 20, 100 stays 100 and
    // 30000 gives 24000.
    const double hz = common_util_clamp(nullptr, limiter_freq_min_hz, static_cast<double>(low_hz),
                                        limiter_freq_max_hz);
    // Written as a negation so that NaN also lands here instead of reaching the cast.
    if (!(hz >= limiter_freq_min_hz))
        return static_cast<int32_t>(limiter_freq_min_hz);
    if (hz >= limiter_freq_max_hz)
        return static_cast<int32_t>(limiter_freq_max_hz);
    return static_cast<int32_t>(hz);
}

iir_coeffs design(bool high_pass, int32_t corner_hz)
{
    iir_coeffs c{};
    if (high_pass)
        sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, corner_hz, pass_filter_q);
    else
        sp_filt_lp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, sample_rate_hz, corner_hz, pass_filter_q);
    return c;
}

} // namespace

extern "C" {

// Computes the settings in force from the configured ones and dsp_state. It works on a copy, so
// the configured threshold survives and returns once an override ends. The caller's record is
// written only on success.
vl_error dsp_get_limiter_settings(limiter_settings *out)
{
    if (!dsp_def_get_has_limiter())
        return VL_ERR_NOT_SUPPORTED;
    if (out == nullptr)
        return VL_ERR_INVALID;

    limiter_settings s = *config_get_limiter_settings();
    if (!dsp_def_get_has_limiter_with_delay()) {
        // The soft clip follows the compressor of the active enhancement.
        s.enabled = dsp_state.compressor_enabled ? 1 : 0;
    } else {
        // Needs both the limit and two-way communication. The configured threshold is the upper
        // bound, so the limit can lower it but not raise it: a threshold of -3 with a limit of -10
        // gives -10.
        if (dsp_state.aec_gain_limit_enabled && dsp_state.two_way_communication)
            s.threshold = common_util_clamp(nullptr, DSP_SILENCE_DB, dsp_state.aec_gain_limit_db,
                                            s.threshold);
        // Has to follow the AEC step, because the threshold it may have lowered caps both bands.
        // With that -10, a crossover gain of -6 gives -10 and one of -15 stays -15, as long as
        // DSP_SILENCE_DB is lower still.
        if (dsp_def_get_has_xo()) {
            for (size_t i = 0; i < 2; ++i)
                s.xo_threshold[i] =
                    common_util_clamp(nullptr, DSP_SILENCE_DB, dsp_state.xo_gain[i], s.threshold);
        }
        s.lowest_freq_hz = dsp_state.limiter_lowest_freq_hz;
    }
    *out = s;
    return VL_OK;
}

// A variant without a limiter counts as success here, unlike in dsp_get_limiter_settings, so
// callers can refresh without asking first.
vl_error dsp_refresh_limiter(void)
{
    if (!dsp_def_get_has_limiter())
        return VL_OK;
    limiter_settings s{};
    const vl_error ret = dsp_get_limiter_settings(&s);
    if (ret != VL_OK)
        return ret;
    return dsp_set_limiter_settings(&s);
}

// Picks one filter from the combined corners: a low limit gives a high-pass, a high limit a
// low-pass, neither gives the bypass coefficients. There is a single biquad to write, so both
// limits cannot be applied together and the low one wins.
vl_error dsp_update_pass_filters(void)
{
    iir_coeffs biquad = dsp_def_get_iir_bypass_coeffs();
    const int32_t low = common_util_min_max_threshold(
        dsp_state.enhancement_low_hz, dsp_state.supported_low_hz, 0, selector_second);
    const int32_t high = common_util_min_max_threshold(
        dsp_state.enhancement_high_hz, dsp_state.supported_high_hz, 0, selector_first);
    // Zero counts as a corner; only a negative value means none.
    const bool active = low >= 0 || high >= 0;

    if (low >= 0 && high >= 0) {
        lib_log(LOG_WARNING, "Both low (%d) and high (%d) is set, using only low limit", low, high);
        biquad = design(true, low);
    } else if (low >= 0) {
        biquad = design(true, low);
    } else if (high >= 0) {
        biquad = design(false, high);
    }

    // A refused filter leaves the card's previous filter, and so the switch record, in place.
    if (alsa_helper_set_pass_filter(&biquad, 0) != VL_OK)
        return VL_ERR_FAILED;

    // Stored before the refresh below, which reads it. With only a high limit set, low is negative
    // and this becomes 20 Hz.
    dsp_state.limiter_lowest_freq_hz = limiter_lowest_freq(low);
    dsp_record_switch(DSP_SWITCH_PASS_FILTERS, active, false);
    // The pass filter is in place; a limiter left behind is still this request's failure.
    if (dsp_refresh_limiter() != VL_OK) {
        lib_log(LOG_WARNING, "Failed to update lowest supported limiter frequency %d Hz",
                dsp_state.limiter_lowest_freq_hz);
        return VL_ERR_FAILED;
    }
    return VL_OK;
}

// Applies a named enhancement in steps: compressor parameters, compressor switch, limiter, pass
// filter. The first failure ends the request and earlier steps stay in effect, so a failed call
// can leave a mix of the old and new enhancement.
VC7E_API vl_error dsp_set_enhancement(const vl_port *, const char *name)
{
    if (name == nullptr)
        return VL_ERR_INVALID;

    const enhancement *e = nullptr;
    vl_error ret = config_get_enhancement(name, &e);
    if (ret != VL_OK)
        return ret;
    if (e == nullptr)
        return VL_ERR_FAILED;

    // The preset EQ is switched by its coefficients; only the record changes.
    dsp_record_switch(DSP_SWITCH_PRESET_EQ, e->preset_eq_enabled != 0, false);

    const bool split = dsp_def_get_splitted_compressors();
    if (split) {
        ret = dsp_result(
            alsa_helper_set_compressor_crossover(e->low_crossover_freq, e->high_crossover_freq));
        if (ret != VL_OK)
            return ret;
    }
    // Parameters of a disabled half are not written. On a split variant with only the low half
    // enabled, that half is still written but the switch goes off.
    if (e->low_compression.enabled != 0) {
        ret = dsp_result(alsa_helper_set_compressor(0, &e->low_compression));
        if (ret != VL_OK)
            return ret;
    }
    bool on = e->low_compression.enabled != 0;
    if (split) {
        // The split compressor runs only with both halves configured.
        on = on && e->high_compression.enabled != 0;
        if (e->high_compression.enabled != 0) {
            ret = dsp_result(alsa_helper_set_compressor(1, &e->high_compression));
            if (ret != VL_OK)
                return ret;
        }
    }
    ret = dsp_result(alsa_helper_enable_switch(DSP_SWITCH_COMPRESSOR, on, false));
    if (ret != VL_OK)
        return ret;
    dsp_record_switch(DSP_SWITCH_COMPRESSOR, on, false);
    // Has to be set before the refresh: on variants whose limiter has no delay, this flag decides
    // whether the soft clip is enabled.
    dsp_state.compressor_enabled = on;

    ret = dsp_refresh_limiter();
    if (ret != VL_OK)
        return ret;

    if (e->pass_filter_enabled != 0) {
        dsp_state.enhancement_low_hz = e->low_cut_freq;
        dsp_state.enhancement_high_hz = e->high_cut_freq;
    } else {
        // Clears the previous enhancement's corners, which would otherwise stay in the filter; the
        // supported range still applies.
        dsp_state.enhancement_low_hz = -1;
        dsp_state.enhancement_high_hz = -1;
    }
    return dsp_update_pass_filters();
}

VC7E_API vl_error dsp_set_supp_freq_range(const vl_port *, int32_t low_hz, int32_t high_hz)
{
    // Kept even if the update fails, and combined with the corners of each enhancement set later.
    dsp_state.supported_low_hz = low_hz;
    dsp_state.supported_high_hz = high_hz;
    return dsp_update_pass_filters();
}

VC7E_API vl_error dsp_set_xo_gain(const vl_port *port, bool inverted, double gain_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    // Checked before anything is stored, since the gain stays in dsp_state and feeds every later
    // limiter rebuild.
    const vl_error finite = dsp_check_finite("crossover gain", &gain_db, 1);
    if (finite != VL_OK)
        return finite;
    const int32_t ch = vl_port_get_channel(port);
    if (ch < 0 || ch > 1)
        return VL_ERR_INVALID;

    vl_error ret = dsp_result(alsa_helper_set_xo_gain(ch, inverted, gain_db));
    if (ret != VL_OK)
        return ret;
    // Recorded only once the card has taken it, so the limiter's band threshold follows a gain
    // that is really in place.
    dsp_state.xo_gain[static_cast<size_t>(ch)] = gain_db;

    // The gain is in place; a limiter left behind still fails the request, at its end.
    const vl_error limiter = dsp_refresh_limiter();
    if (limiter != VL_OK)
        lib_log(LOG_WARNING, "Failed to update limiter settings after setting XO gain %.2lf: %s",
                gain_db, vl_strerror(limiter));

    // Only channel 1 drives the bypass detection, with the sign turned: a gain of -6 dB writes 6
    // dB. A failure here returns at once, ahead of the limiter's result and without recording the
    // crossover switch.
    if (ch == 1) {
        ret = dsp_result(alsa_helper_write_crossover_bypass_threshold(-gain_db));
        if (ret != VL_OK) {
            lib_log(LOG_ERR, "Failed to write crossover bypass level detection %.2lf dB", -gain_db);
            return ret;
        }
    }
    // This only ever records the crossover as on. A plain gain within 0.01 dB of zero leaves the
    // record as it was, because the other channel or a delay may need it.
    if (inverted || !common_util_double_is_equal(gain_db, 0.0, 0.01))
        dsp_record_switch(DSP_SWITCH_CROSSOVER, true, false);
    return limiter;
}

VC7E_API vl_error dsp_set_xo_delay(const vl_port *port, double delay_ms)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const vl_error finite = dsp_check_finite("crossover delay", &delay_ms, 1);
    if (finite != VL_OK)
        return finite;
    // Delays within 0.1 ms of zero count as no delay.
    const bool set = !common_util_double_is_equal(delay_ms, 0.0, 0.1);
    const int32_t ch = vl_port_get_channel(port);
    if (ch == 0) {
        // Channel 0 has no delay to set, so asking for none succeeds without a write.
        if (!set)
            return VL_OK;
        lib_log(LOG_WARNING, "Failed to configure delay for left channel, not supported");
        return VL_ERR_NOT_SUPPORTED;
    }
    // The helper takes a share of the maximum: half of xo_delay_max_ms is passed as 0.5. A zero
    // delay is written too, replacing an earlier one.
    const vl_error ret = dsp_result(alsa_helper_set_xo_delay(ch, delay_ms / xo_delay_max_ms));
    if (ret != VL_OK)
        return ret;
    if (set)
        dsp_record_switch(DSP_SWITCH_CROSSOVER, true, false);
    return VL_OK;
}

VC7E_API vl_error dsp_set_aec_gain_limit(bool enabled, double limit_db)
{
    const vl_error finite = dsp_check_finite("AEC gain limit", &limit_db, 1);
    if (finite != VL_OK)
        return finite;
    // Stored whether or not two-way communication is on, so the two requests can come in either
    // order; the limit acts once both are set.
    dsp_state.aec_gain_limit_enabled = enabled;
    dsp_state.aec_gain_limit_db = limit_db;
    return dsp_refresh_limiter();
}

VC7E_API vl_error dsp_set_two_way_communication_status(const vl_port *port, bool on)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const int32_t input = vl_port_get_input(port);
    const int32_t device = vl_port_get_device(port);
    if (input != 0 || device != 0) {
        lib_log(LOG_ERR,
                "Combination of port (%d) and device (%d) not supported with two way communication",
                input, device);
        return VL_ERR_NOT_SUPPORTED;
    }

    // Re-applied with the old state on purpose: the input gain follows the new state later.
    const vl_error gain = dsp_update_input_gain_reference(port, nullptr, nullptr);
    if (gain != VL_OK)
        lib_log(LOG_ERR, "Failed to update DSP input gain offset: '%s'", vl_strerror(gain));

    // Each step goes on after a failure; the first one is the request's result.
    vl_error result = gain;
    bool route = true;
    if (dsp_def_get_has_vad()) {
        unsigned int source = 0;
        if (alsa_helper_get_source_selector(&source) != VL_OK) {
            // Not guessed: a VAD that feeds the echo canceller would be routed over. The next
            // request reads the selector again.
            lib_log(LOG_WARNING, "Failed to fetch VAD status");
            route = false;
            if (result == VL_OK)
                result = VL_ERR_FAILED;
        } else if (source == DSP_SOURCE_ECHO_CANCELLATION) {
            route = false; // the VAD already feeds the echo canceller
        }
    }
    if (route) {
        // Skipped when route is false: the routing record then keeps its old value while
        // two_way_communication below still changes.
        dsp_state.routing.echo_cancellation = on;
        const vl_error routed = dsp_update_routing(false);
        if (routed != VL_OK) {
            lib_log(LOG_ERR, "Failed to update routing for echo cancellation");
            if (result == VL_OK)
                result = routed;
        }
    }
    // Set before the refresh, which applies the AEC limit according to it.
    dsp_state.two_way_communication = on;

    const vl_error limiter = dsp_refresh_limiter();
    return dsp_result(result != VL_OK ? result : limiter);
}

VC7E_API vl_error dsp_set_vad(const vl_port *, int32_t on)
{
    // No copy is kept in dsp_state: dsp_set_two_way_communication_status reads the selector back
    // from the card, and leaves the routing alone if it finds the echo cancellation source chosen
    // here.
    const int source = on != 0 ? DSP_SOURCE_ECHO_CANCELLATION : DSP_SOURCE_AUDIO;
    return dsp_result(alsa_helper_set_source_selector(source));
}

} // extern "C"
