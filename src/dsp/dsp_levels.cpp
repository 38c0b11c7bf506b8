// SPDX-License-Identifier: MIT
// Level readback and the diagnostic dump: point the readback path, let it settle, read.
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

constexpr double headroom_floor_db = -30.0;
using vc7e::level_floor_db;
// A sine's RMS level relative to its peak: 20 * log10(1 / sqrt(2)).
constexpr double sine_rms_db = 3.010299957;

// Readback modes of the routing record.
constexpr uint32_t mode_input_raw = 0;
constexpr uint32_t mode_input_processed = 1;
constexpr uint32_t mode_output_raw = 2;
constexpr uint32_t mode_output_processed = 3;
// Level filter modes.
constexpr uint32_t filter_high_pass = 1;
constexpr uint32_t filter_flat = 2;

constexpr size_t max_channels = 2;

// The capture mixer as 2x2 gains in dB, row 0 then row 1: straight, and with the two
// microphones exchanged so that the second one reaches readback channel 0.
constexpr std::array<double, 4> capture_straight = {0.0, DSP_SILENCE_DB, DSP_SILENCE_DB, 0.0};
constexpr std::array<double, 4> capture_swapped = {DSP_SILENCE_DB, 0.0, 0.0, DSP_SILENCE_DB};

void wait_for_settling()
{
    if (dsp_state.ema_timer == nullptr)
        dsp_state.ema_timer = cu_timer_new();
    if (!cu_timer_wait(dsp_state.ema_timer))
        lib_log(LOG_WARNING,
                "Failed to check if the EMA filters have converged or not, continuing anyway");
}

// A level taken from the tone stands for the card only while the card plays it: a routing pass
// that was refused is done again first.
vl_error settle_tone_routing()
{
    return dsp_state.routing_unsure ? dsp_update_routing(false) : VL_OK;
}

vl_error hand_out(const double *levels, size_t n, double **values)
{
    auto *array = static_cast<double *>(std::malloc(n * sizeof(double)));
    if (array == nullptr)
        return VL_ERR_FAILED;
    for (size_t i = 0; i < n; ++i)
        array[i] = levels[i];
    *values = array;
    return VL_OK;
}

vl_error get_headroom(bool processed, double **values, size_t *count)
{
    if (!processed)
        return VL_ERR_NOT_SUPPORTED;
    double headroom = 0.0;
    if (dsp_state.routing.tone_generator) {
        const vl_error routed = settle_tone_routing();
        if (routed != VL_OK)
            return routed;
        // The tone's own level stands in for the reading while it plays.
        headroom = dsp_state.tone.muted ? headroom_floor_db
                                        : std::fmax(dsp_state.tone.gain_db, headroom_floor_db);
    } else if (alsa_helper_get_headroom_levels(&headroom) != VL_OK) {
        return VL_ERR_FAILED;
    }
    const vl_error ret = hand_out(&headroom, 1, values);
    if (ret != VL_OK)
        return ret;
    *count = 1;
    return VL_OK;
}

vl_error swap_capture(const std::array<double, 4> &gains)
{
    const vl_error ret = dsp_result(alsa_helper_input_set_mixer_mic(gains.data()));
    if (ret != VL_OK)
        lib_log(LOG_WARNING, "Failed to swap the input channels when reading levels");
    return ret;
}

// Without a right readback channel the second microphone is measured on readback channel 0 with
// the capture channels exchanged for the time of the reading.
vl_error read_two_channels(double *levels)
{
    vl_error ret = dsp_result(alsa_helper_get_level(0, &levels[0]));
    if (ret != VL_OK)
        return ret;
    if (dsp_def_get_has_right_input_readback())
        return dsp_result(alsa_helper_get_level(1, &levels[1]));

    ret = swap_capture(capture_swapped);
    if (ret != VL_OK)
        return ret;
    dsp_start_ema_timer();
    wait_for_settling();
    ret = dsp_result(alsa_helper_get_level(0, &levels[1]));
    if (ret != VL_OK) {
        // The capture mixer carries the microphones to the framework too: never leave them
        // exchanged because a reading failed.
        (void)swap_capture(capture_straight);
        dsp_start_ema_timer();
        return ret;
    }
    ret = swap_capture(capture_straight);
    if (ret != VL_OK)
        return ret;
    dsp_start_ema_timer();
    return VL_OK;
}

} // namespace

extern "C" {

VC7E_API vl_error dsp_get_levels(const vl_port *port, uint32_t kind, bool processed,
                                 double **values, size_t *count)
{
    if (port == nullptr || values == nullptr || count == nullptr)
        return VL_ERR_INVALID;
    if (kind == LEVEL_KIND_HEADROOM)
        return get_headroom(processed, values, count);
    if (kind != LEVEL_KIND_FLAT && kind != LEVEL_KIND_HIGH_PASS)
        return VL_ERR_NOT_SUPPORTED;

    const bool output = vl_port_has_state(port, VL_PORT_STATE_OUTPUT);
    bool stereo = false;
    uint32_t mode = 0;
    if (output) {
        mode = processed ? mode_output_processed : mode_output_raw;
        stereo = dsp_state.stereo_output;
    } else if (vl_port_has_state(port, VL_PORT_STATE_INPUT)) {
        mode = processed ? mode_input_processed : mode_input_raw;
        stereo = dsp_state.stereo_input;
    } else {
        return VL_ERR_BAD_PORT;
    }

    std::array<double, max_channels> levels{};
    const bool tone = dsp_state.routing.tone_generator;
    if ((output && tone) || (!output && tone && dsp_state.routing.speaker_loopback)) {
        // What the readback would measure is known: the tone itself, or silence.
        const vl_error routed = settle_tone_routing();
        if (routed != VL_OK)
            return routed;
        const size_t n = vl_port_has_state(port, VL_PORT_STATE_CHANNEL) ? 1 : (stereo ? 2 : 1);
        const double level =
            dsp_state.tone.muted ? level_floor_db : dsp_state.tone.gain_db - sine_rms_db;
        for (size_t i = 0; i < n; ++i)
            levels[i] = level;
        const vl_error ret = hand_out(levels.data(), n, values);
        if (ret != VL_OK)
            return ret;
        *count = n;
        return VL_OK;
    }

    // The readback table has two entries; a channel beyond it cannot be measured.
    const int32_t channel = vl_port_get_channel(port);
    if (channel >= static_cast<int32_t>(max_channels))
        return VL_ERR_BAD_CHANNEL;

    dsp_state.routing.mode = mode;
    vl_error ret = dsp_update_routing(false);
    if (ret != VL_OK)
        return ret;
    dsp_state.level_filter.mode = kind == LEVEL_KIND_FLAT ? filter_flat : filter_high_pass;
    // A refusal keeps the tone's peaking filter, which is what the tone needs; a refused write
    // would read the level through the wrong filter.
    ret = dsp_update_level_filter(false);
    if (ret != VL_OK && ret != VL_ERR_NOT_SUPPORTED)
        return ret;
    wait_for_settling();

    size_t n = 1;
    if (stereo && channel < 0) {
        n = 2;
        *count = n;
        ret = read_two_channels(levels.data());
    } else {
        *count = n;
        ret = dsp_result(alsa_helper_get_level(channel < 0 ? 0 : channel, &levels[0]));
    }
    if (ret != VL_OK)
        return ret;
    return hand_out(levels.data(), n, values);
}

vl_error dsp_print_levels(const vl_port *port, bool processed)
{
    double *levels = nullptr;
    size_t n = 0;
    if (port == nullptr)
        return VL_ERR_INVALID;
    const vl_error ret = dsp_get_levels(port, LEVEL_KIND_FLAT, processed, &levels, &n);
    if (ret != VL_OK)
        return ret;
    lib_log(LOG_INFO, "%s levels for %zu channels: ", port->input_device < 0 ? "Output" : "Input",
            n);
    const int32_t channel = vl_port_get_channel(port);
    const size_t first = channel < 0 ? 0 : static_cast<size_t>(channel);
    for (size_t i = 0; i < n; ++i)
        lib_log(LOG_INFO, "Channel %zu: %lf dB", i + first, levels[i]);
    std::free(levels);
    return VL_OK;
}

VC7E_API void dsp_print_switches(void)
{
    lib_log(LOG_INFO, "Switch status:");
    for (int id = 0; id < DSP_SWITCH_COUNT; ++id) {
        if (id == DSP_SWITCH_LIMITER && !dsp_def_get_has_limiter())
            continue;
        if (id == DSP_SWITCH_CROSSOVER && !dsp_def_get_has_xo())
            continue;
        const auto index = static_cast<size_t>(id);
        lib_log(LOG_INFO, "%s: %s%s", dsp_switch_names[index],
                dsp_state.switch_enabled[index] ? "ON" : "OFF",
                dsp_state.switch_muted[index] ? " (muted)" : "");
    }
}

VC7E_API vl_error dsp_print_debug(const vl_port *)
{
    const vl_port input = vl_port_device_input(0, 0);
    const vl_port output = vl_port_device_output(0, 0);

    lib_log(LOG_INFO, "--- Switch status ---");
    dsp_print_switches();

    if (dsp_def_get_has_vad()) {
        unsigned int source = 0;
        if (alsa_helper_get_source_selector(&source) != VL_OK)
            lib_log(LOG_WARNING, "Failed to fetch VAD status");
        else
            lib_log(LOG_INFO, "VAD: %s", source == DSP_SOURCE_ECHO_CANCELLATION ? "ON" : "OFF");
    }
    lib_log(LOG_INFO, "Speaker loopback: %s", dsp_state.routing.speaker_loopback ? "ON" : "OFF");
    lib_log(LOG_INFO, "Microphone loopback: %s", dsp_state.mixer.mic_loopback ? "ON" : "OFF");

    lib_log(LOG_INFO, "--- Master gain ---");
    const size_t outputs = dsp_def_get_output_channels();
    for (unsigned int c = 0; c < outputs; ++c) {
        double gain = 0.0;
        const int32_t channel = static_cast<int32_t>(c);
        if (alsa_helper_read_master_gain(c, &gain) != VL_OK)
            lib_log(LOG_WARNING, "Failed to fetch %s master gain", vl_strchannel(channel));
        else
            lib_log(LOG_INFO, "Output (%s): %.2lf dB", vl_strchannel(channel), gain);
    }

    if (dsp_def_get_has_limiter()) {
        limiter_settings s{};
        const vl_error ret = dsp_get_limiter_settings(&s);
        if (ret != VL_OK) {
            lib_log(LOG_ERR, "Failed to fetch limiter settings: %s", vl_strerror(ret));
        } else {
            lib_log(LOG_INFO, "--- Limiter settings ---");
            lib_log(LOG_INFO, "Enabled: %s", s.enabled != 0 ? "true" : "false");
            if (dsp_def_get_has_limiter_with_delay()) {
                lib_log(LOG_INFO, "\tHard limiter: %s",
                        s.hard_limiter_enabled != 0 ? "enabled" : "disabled");
                lib_log(LOG_INFO, "\tDelay limiter: %s",
                        s.delay_limiter_enabled != 0 ? "enabled" : "disabled");
                lib_log(LOG_INFO, "Playback delay: %d ms", s.play_delay_ms);
                lib_log(LOG_INFO, "Threshold: %.2lf dB", s.threshold);
                if (dsp_def_get_has_xo()) {
                    lib_log(LOG_INFO, "Threshold (XO L): %.2lf dB", s.xo_threshold[0]);
                    lib_log(LOG_INFO, "Threshold (XO R): %.2lf dB", s.xo_threshold[1]);
                }
                lib_log(LOG_INFO, "Lowest supported frequency: %d Hz", s.lowest_freq_hz);
            }
        }
    }

    // The level requests point the readback path; one that failed may leave it pointed
    // elsewhere, so the dump answers for it. Reads that fail are only printed as such.
    vl_error result = VL_OK;
    const auto print = [&result](const char *title, const vl_port &port, bool processed) {
        lib_log(LOG_INFO, "%s", title);
        const vl_error ret = dsp_print_levels(&port, processed);
        if (result == VL_OK && ret != VL_OK)
            result = ret;
    };
    print("--- Input levels (processed) ---", input, true);
    print("--- Input levels (unprocessed) ---", input, false);
    print("--- Output levels (processed) ---", output, true);
    print("--- Output levels (unprocessed) ---", output, false);
    return result;
}

} // extern "C"
