// SPDX-License-Identifier: MIT
// Routing of the readback and loopback mixers, output mixing, amplifier gain, tone generator.
#include <array>
#include <cstring>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"

#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"

namespace {

constexpr double pass_db = 0.0;
// The readback path passes its signal up by the readbacks' gain; the level readback takes it
// off again.
constexpr double readback_db = vc7e::readback_gain_db;
// Two microphone signals summed into one output: each at half amplitude.
constexpr double mono_mic_loopback_db = -6.020599913;

constexpr uint32_t mode_output_raw = 2;
constexpr uint32_t mode_output_processed = 3;
constexpr uint32_t mode_count = 4;

// Readback mixer inputs that outputs 0 and 1 take, per readback mode; [0] mono, [1] stereo.
using readback_pair = std::array<size_t, DSP_OUTPUT_MIXER_ROWS>;
constexpr std::array<std::array<readback_pair, mode_count>, 2> readback_inputs{{
    {{{0, 1}, {2, 3}, {9, 9}, {6, 6}}},
    {{{0, 1}, {2, 3}, {7, 8}, {4, 5}}},
}};
static_assert(readback_inputs[0].size() == mode_count && readback_inputs[1].size() == mode_count);

// Loopback mixer inputs carrying the speaker signal: [0] mono (one input), [1] stereo.
constexpr std::array<readback_pair, 2> speaker_loopback_inputs{{{2, 2}, {3, 4}}};
// Capture 1 takes this input as the echo-cancellation reference.
constexpr std::array<size_t, 2> echo_reference_input{2, 3};

constexpr uint32_t tone_switch = DSP_SWITCH_TONE_GEN_TO_DAC;

size_t layout() { return dsp_state.stereo_output ? 1 : 0; }

// Gains that end up as the codec's output volume: whole dB steps from -57 to 6 dB. A value the
// codec cannot take is refused before anything is stored, so it cannot stick and fail every
// later amplifier update.
vl_error check_codec_gain(const char *what, double gain_db)
{
    const vl_error finite = dsp_check_finite(what, &gain_db, 1);
    if (finite != VL_OK)
        return finite;
    // Rounded half away from zero to the step, as the volume writer does.
    const double half_step = vc7e::codec_volume_step_db / 2.0;
    if (!(gain_db > vc7e::codec_volume_min_db - half_step &&
          gain_db < vc7e::codec_volume_max_db + half_step)) {
        lib_log(LOG_WARNING, "Refusing %s '%g' dB outside [%d, %d] dB", what, gain_db,
                static_cast<int>(vc7e::codec_volume_min_db),
                static_cast<int>(vc7e::codec_volume_max_db));
        return VL_ERR_INVALID;
    }
    return VL_OK;
}

void open_readback(output_routing &r, uint32_t mode)
{
    if (mode >= mode_count)
        return;
    const readback_pair &inputs = readback_inputs[layout()][mode];
    for (size_t row = 0; row < DSP_OUTPUT_MIXER_ROWS; ++row)
        r.output_mixer[row][inputs[row]] = readback_db;
}

bool route_switch(bool enabled, bool muted, const char *failure)
{
    if (dsp_apply_switch(tone_switch, enabled, muted) == VL_OK)
        return true;
    lib_log(LOG_ERR, "%s", failure);
    return false;
}

bool pass_needed(const output_routing &now, const output_routing &was)
{
    if (now.speaker_loopback != was.speaker_loopback || now.tone_generator != was.tone_generator)
        return true;
    if (now.mode != was.mode && !now.tone_generator) {
        // Under speaker loopback modes 0, 1 and 3 all read the processed output.
        if (!now.speaker_loopback)
            return true;
        if (now.mode == mode_output_raw || was.mode == mode_output_raw)
            return true;
    }
    return now.echo_cancellation != was.echo_cancellation;
}

// Fills the mixers of `r` and writes the amplifier switch; false when the switch was refused.
bool compute_mixers(output_routing &r)
{
    for (auto &row : r.output_mixer)
        for (double &g : row)
            g = DSP_SILENCE_DB;
    for (auto &row : r.loopback_mixer)
        for (double &g : row)
            g = DSP_SILENCE_DB;

    const bool loopback = r.speaker_loopback;
    const bool tone = r.tone_generator;
    if (loopback && tone)
        return route_switch(true, true, "Failed to mute amplifier output switch");
    if (loopback) {
        const readback_pair &speaker = speaker_loopback_inputs[layout()];
        r.loopback_mixer[0][speaker[0]] = pass_db;
        r.loopback_mixer[1][speaker[1]] = pass_db;
        const bool routed = route_switch(false, false, "Failed to route signal to amplifier");
        open_readback(r, r.mode == mode_output_raw ? mode_output_raw
                         : r.mode < mode_count     ? mode_output_processed
                                                   : r.mode);
        return routed;
    }
    if (tone) {
        const bool routed = route_switch(true, false, "Failed to route tone generator to DAC");
        open_readback(r, 0);
        return routed;
    }
    r.loopback_mixer[0][0] = pass_db;
    r.loopback_mixer[1][r.echo_cancellation ? echo_reference_input[layout()] : 1] = pass_db;
    const bool routed = route_switch(false, false, "Failed to route signal to amplifier output");
    open_readback(r, r.mode);
    return routed;
}

} // namespace

extern "C" {

vl_error dsp_update_routing(bool force)
{
    if (!force && !dsp_state.routing_unsure &&
        !pass_needed(dsp_state.routing, dsp_state.routing_applied)) {
        if (!dsp_state.amp_unsure)
            return VL_OK;
        if (dsp_update_amp_gain())
            return VL_OK;
        lib_log(LOG_ERR, "Failed to update amplifier gain settings");
        return VL_ERR_FAILED;
    }

    // Applied only once every write of the pass went through; until then the next request
    // that needs the routing does the whole pass again (this one does not retry).
    dsp_state.routing_unsure = true;
    const bool switched = compute_mixers(dsp_state.routing);

    vl_error ret = dsp_result(alsa_helper_set_output_mixer(&dsp_state.routing.output_mixer[0][0]));
    if (ret != VL_OK)
        return ret;
    ret = dsp_result(alsa_helper_set_mixer_loopback(&dsp_state.routing.loopback_mixer[0][0]));
    if (ret != VL_OK)
        return ret;

    const bool amplified = dsp_update_amp_gain();
    if (!amplified)
        lib_log(LOG_ERR, "Failed to update amplifier gain settings");
    dsp_start_ema_timer();
    if (!switched || !amplified)
        return VL_ERR_FAILED;
    // A byte copy, padding included, so the two records compare equal as memory too.
    std::memcpy(&dsp_state.routing_applied, &dsp_state.routing, sizeof dsp_state.routing);
    dsp_state.routing_unsure = false;
    return VL_OK;
}

vl_error dsp_write_amp_gains(const port_gain pair[2])
{
    if (pair == nullptr)
        return VL_ERR_INVALID;
    const vl_error ret =
        dsp_result(alsa_helper_set_codec_output_gain(0, pair[0].muted, pair[0].gain_db));
    if (ret != VL_OK)
        return ret;
    return dsp_result(alsa_helper_set_codec_output_gain(1, pair[1].muted, pair[1].gain_db));
}

bool dsp_update_amp_gain(void)
{
    // Until the framework has started, the codec output stays as the defaults left it (muted).
    if (!dsp_state.init_done)
        return true;

    std::array<port_gain, 2> pair{};
    if (dsp_state.routing.speaker_loopback) {
        pair = {{{vc7e::codec_volume_min_db, true}, {vc7e::codec_volume_min_db, true}}};
    } else if (dsp_state.tone.enabled) {
        const port_gain tone{dsp_state.tone.gain_db, dsp_state.tone.muted};
        pair = {{tone, tone}};
    } else {
        pair = {{{dsp_state.amp_gain_db[0], false}, {dsp_state.amp_gain_db[1], false}}};
    }
    dsp_state.amp_unsure = dsp_write_amp_gains(pair.data()) != VL_OK;
    return !dsp_state.amp_unsure;
}

vl_error dsp_apply_mixer_mode(const mixer_state *record)
{
    if (record == nullptr)
        return VL_ERR_INVALID;

    double gains[DSP_MIXER_ROWS][DSP_MIXER_INPUTS];
    for (size_t row = 0; row < DSP_MIXER_ROWS; ++row)
        for (size_t in = 0; in < DSP_MIXER_INPUTS; ++in)
            gains[row][in] = record->mic_loopback ? 0.0 : record->gains[row][in];

    if (record->mic_loopback) {
        // The microphones replace the audio channels on the rows that the output device covers.
        const vl_port output = vl_port_device_output(0, 0);
        const int32_t channel = vl_port_get_channel(&output);
        if (channel > 1) {
            lib_log(LOG_ERR, "Failed to mute new mixer settings when applying loopback mode");
            return VL_ERR_FAILED;
        }
        for (size_t row = 0; row < DSP_MIXER_ROWS; ++row)
            if (channel < 0 || static_cast<size_t>(channel) == row)
                for (double &g : gains[row])
                    g = DSP_SILENCE_DB;
        if (dsp_state.stereo_output) {
            gains[0][2] = pass_db;
            gains[1][3] = pass_db;
        } else {
            gains[0][2] = mono_mic_loopback_db;
            gains[0][3] = mono_mic_loopback_db;
        }
    }

    const vl_error ret =
        dsp_result(alsa_helper_set_mixer_mode(vl_port_device_output_channel(0, 0, 0), gains[0], 4));
    if (ret != VL_OK || !dsp_state.stereo_output)
        return ret;
    return dsp_result(
        alsa_helper_set_mixer_mode(vl_port_device_output_channel(0, 0, 1), gains[1], 4));
}

VC7E_API vl_error dsp_set_loopback_mode(const vl_port *, int enable)
{
    dsp_state.routing.speaker_loopback = enable != 0;
    return dsp_update_routing(false);
}

VC7E_API vl_error dsp_set_mic_loopback_mode(const vl_port *, uint32_t enable)
{
    if (enable == (dsp_state.mixer.mic_loopback ? 1u : 0u) && !dsp_state.mixer_unsure)
        return VL_OK;
    dsp_state.mixer.mic_loopback = enable != 0;
    const vl_error ret = dsp_apply_mixer_mode(&dsp_state.mixer);
    // The flag is what was asked; whether the card holds it decides the next skip.
    dsp_state.mixer_unsure = ret != VL_OK;
    return ret;
}

VC7E_API vl_error dsp_set_mixer_mode(const vl_port *port, const uint32_t *channels,
                                     const double *gains_db, size_t count)
{
    if (count != 0 && (channels == nullptr || gains_db == nullptr)) {
        lib_log(LOG_ERR,
                "Failed to set mixing since no channels or gains are supplied but number of "
                "channels is specified to '%zu'",
                count);
        return VL_ERR_INVALID;
    }
    if (count != 0) {
        const vl_error finite = dsp_check_finite("mixer gain", gains_db, count);
        if (finite != VL_OK)
            return finite;
    }
    mixer_state next = dsp_state.mixer;
    if (port == nullptr)
        return VL_ERR_INVALID;

    const int32_t channel = vl_port_get_channel(port);
    if (channel > 1)
        return VL_ERR_BAD_CHANNEL;
    const auto covers = [channel](size_t row) {
        return channel < 0 || static_cast<size_t>(channel) == row;
    };
    for (size_t row = 0; row < DSP_MIXER_ROWS; ++row)
        if (covers(row))
            for (double &g : next.gains[row])
                g = DSP_SILENCE_DB;

    for (size_t i = 0; i < count; ++i) {
        // Inputs 2 and 3 belong to the microphone loopback.
        if (channels[i] > 1)
            return VL_ERR_INVALID;
        for (size_t row = 0; row < DSP_MIXER_ROWS; ++row)
            if (covers(row))
                next.gains[row][channels[i]] = gains_db[i];
    }

    const vl_error ret = dsp_apply_mixer_mode(&next);
    if (ret != VL_OK) {
        // Row 0 may hold the refused gains already: the record keeps the old ones, and the next
        // loopback toggle rewrites whatever it finds.
        dsp_state.mixer_unsure = true;
        return ret;
    }
    dsp_state.mixer = next;
    dsp_state.mixer_unsure = false;
    return VL_OK;
}

VC7E_API vl_error dsp_set_amp_gain(const vl_port *port, double gain_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const vl_error valid = check_codec_gain("amplifier gain", gain_db);
    if (valid != VL_OK)
        return valid;
    if (!dsp_state.stereo_output || !vl_port_has_state(port, VL_PORT_STATE_CHANNEL)) {
        dsp_state.amp_gain_db[0] = gain_db;
        dsp_state.amp_gain_db[1] = gain_db;
    } else {
        const int32_t channel = vl_port_get_channel(port);
        if (channel == 0 || channel == 1)
            dsp_state.amp_gain_db[channel] = gain_db;
    }
    return dsp_update_amp_gain() ? VL_OK : VL_ERR_FAILED;
}

VC7E_API vl_error dsp_set_tone_gen(const vl_port *, int enable, int muted, int32_t frequency_hz,
                                   double gain_db)
{
    const vl_error valid = check_codec_gain("tone gain", gain_db);
    if (valid != VL_OK)
        return valid;
    const vl_port input = vl_port_device_input(0, 0);
    const bool on = enable != 0;
    const bool switching_on = !dsp_state.tone.enabled && on;

    // A generator that is not wanted is always written muted.
    const int effective_muted = on ? muted : 1;
    const vl_error ret = dsp_result(alsa_helper_set_tone_gen(effective_muted, frequency_hz));
    if (ret != VL_OK)
        return ret;
    dsp_state.tone = {on, frequency_hz, gain_db, effective_muted != 0};

    if (!dsp_update_amp_gain()) {
        lib_log(LOG_ERR, "Failed to update amplifier gain for tone generator");
        if (switching_on)
            dsp_state.tone.enabled = false;
        return VL_ERR_FAILED;
    }
    dsp_state.routing.tone_generator = on;

    // The input gain and the level filter go on after a failure, which still ends the request
    // as failed: the card does not hold what it answers for.
    if (!on) {
        const vl_error gain = dsp_update_input_gain_reference(&input, nullptr, nullptr);
        if (gain != VL_OK)
            lib_log(LOG_WARNING, "Failed to update DSP input gain offset: '%s'", vl_strerror(gain));
        const vl_error routed = dsp_update_routing(false);
        return routed != VL_OK ? routed : dsp_result(gain);
    }

    const vl_error routed = dsp_update_routing(false);
    if (routed != VL_OK)
        return routed;
    const vl_error gain = dsp_update_input_gain_reference(&input, nullptr, nullptr);
    if (gain != VL_OK)
        lib_log(LOG_WARNING, "Failed to update DSP input gain offset: '%s'", vl_strerror(gain));
    // The readback follows the tone through a peaking filter at its frequency.
    dsp_state.level_filter.mode = 0;
    dsp_state.level_filter.frequency_hz = dsp_state.tone.frequency_hz;
    const vl_error filter = dsp_update_level_filter(false);
    if (filter != VL_OK)
        lib_log(LOG_WARNING, "Failed to update the readback level filter: '%s'",
                vl_strerror(filter));
    return gain != VL_OK ? dsp_result(gain) : filter;
}

} // extern "C"
