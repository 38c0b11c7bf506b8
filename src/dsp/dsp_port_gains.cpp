// SPDX-License-Identifier: MIT
// Port gains: stored per direction, connection type and channel; applied through one callback.
#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"

#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"

namespace {

// Keeps a gain and a mute flag per direction, connection type and channel, and hands the entry in
// use to a writer the caller picks. dsp_set_port_gain checks the port and splits a whole-device
// request by channel; store_and_apply then updates dsp_state.port_gains and calls the writer. The
// writers also read shared state such as the noise references and the tone routing, so after that
// state changes the same path is run with null gain and mute, which re-applies what is stored. The
// direction values double as the table's first index.
constexpr int32_t direction_input = 0;
constexpr int32_t direction_output = 1;
// Output ports keep their gain under one connection type.
constexpr uint32_t output_connection_type = 1;
constexpr uint32_t last_connection_type = DSP_CONNECTION_TYPES - 1;

// Ceiling for the sum of the requested gain and the background-noise reference, not for the
// request alone.
constexpr double output_gain_max_db = 24.0;
// Applies only while the tone generator is routed; otherwise the requested input gain is not used.
constexpr double input_gain_tone_max_db = 72.0;

// Types 0 and 3 count as not external; any other value does, even one beyond the table.
bool is_external_connection(uint32_t type) { return type != 0 && type != 3; }

// Stores the request for one channel and applies the entry that is in use.
vl_error store_and_apply(const vl_port &port, size_t direction, uint32_t connection_type,
                         size_t channel, const double *gain_db, const int32_t *muted,
                         port_gain_apply_fn callback)
{
    uint32_t first = connection_type;
    uint32_t last = connection_type;
    if (direction == direction_output) {
        first = last = output_connection_type;
    } else if (connection_type > last_connection_type) {
        // An unknown input type: the setting holds for every input.
        first = 0;
        last = last_connection_type;
    }

    // The loop leaves this at the last slot visited, and that slot is what gets applied. For an
    // input type above 5, slots 0 to 5 are written and slot 5 is used; since such a type also
    // passes the in-use test below, the callback runs whatever input is active.
    port_gain *entry = nullptr;
    for (uint32_t t = first; t <= last; ++t) {
        entry = &dsp_state.port_gains[direction][t][channel];
        if (gain_db != nullptr)
            entry->gain_db = *gain_db;
        if (muted != nullptr)
            entry->muted = *muted != 0;
    }

    // Inputs that are not in use keep the setting until they become active.
    if (direction == direction_input && connection_type <= last_connection_type &&
        connection_type != dsp_state.input_type)
        return VL_OK;

    // Mute replaces the gain only in the call. The stored gain stays, so a later unmute with a
    // null gain brings back the old level.
    return callback(&port, entry->muted, entry->muted ? DSP_SILENCE_DB : entry->gain_db);
}

} // namespace

extern "C" {

// A null gain_db or muted leaves that half of the stored entry alone; with both null the call just
// re-applies it. All checks come before the first store, so a refused request changes nothing in
// the table.
vl_error dsp_set_port_gain(const vl_port *port, const double *gain_db, const int32_t *muted,
                           port_gain_apply_fn callback)
{
    if (port == nullptr || callback == nullptr)
        return VL_ERR_INVALID;
    if (gain_db != nullptr) {
        const vl_error finite = dsp_check_finite("gain", gain_db, 1);
        if (finite != VL_OK)
            return finite;
    }
    const uint32_t connection_type = vl_port_get_connection_type(port);
    const int32_t direction = vl_port_get_direction(port);

    // A direction other than input or output would index past the table.
    if (!vl_port_has_state(port, VL_PORT_STATE_DEVICE) ||
        (direction != direction_input && direction != direction_output)) {
        lib_log(LOG_WARNING, "No input/output specified for updating gains");
        return VL_ERR_INVALID;
    }
    const int32_t channel = vl_port_get_channel(port);
    // The table has two channels, so a higher index is refused. A negative channel passes and is
    // taken as the whole device below.
    if (channel > 1) {
        lib_log(LOG_WARNING, "Ignoring call for channel index '%d'", channel);
        return VL_ERR_INVALID;
    }
    const auto dir = static_cast<size_t>(direction);

    if (vl_port_has_state(port, VL_PORT_STATE_CHANNEL) && channel >= 0)
        return store_and_apply(*port, dir, connection_type, static_cast<size_t>(channel), gain_db,
                               muted, callback);

    // The whole device: channel 0, then channel 1.
    vl_port single = *port;
    // Works on a copy: the caller's port stays unchanged, and each callback gets a port set to the
    // one channel whose entry it is given.
    single.channel = 0;
    const vl_error first =
        store_and_apply(single, dir, connection_type, 0, gain_db, muted, callback);
    single.channel = 1;
    const vl_error second =
        store_and_apply(single, dir, connection_type, 1, gain_db, muted, callback);
    // Channel 1 is attempted even when channel 0 failed. If both fail, channel 1's error is
    // returned.
    return second != VL_OK ? second : first;
}

// The mute flag is ignored because store_and_apply already passes silence as the gain. The
// output-side noise reference is added before clamping: a gain of 20 dB with a reference of 6 dB
// gives 26 dB, which is written as 24 dB with a warning.
vl_error dsp_apply_mixer_output_gain(const vl_port *port, bool, double gain_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const double wanted = gain_db + dsp_state.bg_noise_ref_db[1];
    bool limited = false;
    const double gain = common_util_clamp(&limited, DSP_SILENCE_DB, wanted, output_gain_max_db);
    if (limited)
        lib_log(LOG_WARNING, "Limiting output gain to '%.2lf' dB (original '%.2lf' dB)", gain,
                wanted);
    return dsp_result(alsa_helper_set_mixer_output_gain(*port, gain));
}

// Mute goes to the codec as its own flag, so the silence level passed with it is simply raised to
// the codec's minimum. Out-of-range gains are clamped without a warning.
vl_error dsp_apply_codec_output_gain(const vl_port *port, bool muted, double gain_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const double gain =
        common_util_clamp(nullptr, vc7e::codec_volume_min_db, gain_db, vc7e::codec_volume_max_db);
    char *text = vl_strport(port);
    lib_log(LOG_INFO, "Setting fallback gain to '%.2lf' dB and '%smuted'%s%s", gain,
            muted ? "" : "not ", text != nullptr ? " " : "", text != nullptr ? text : "");
    // The port text belongs to this function and is released once logged; free accepts the null
    // that the log line allows for.
    std::free(text);
    return dsp_result(alsa_helper_set_codec_output_gain(vl_port_get_channel(port), muted, gain));
}

vl_error dsp_apply_input_gain(const vl_port *port, bool muted, double gain_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    // The input gain blocks are shared by both channels: written once, for channel 0.
    if (vl_port_get_channel(port) != 0)
        return VL_OK;

    // Without the tone generator the block is only opened at 0 dB or silenced; gain_db has no
    // effect.
    double gain = muted ? DSP_SILENCE_DB : 0.0;
    if (dsp_state.routing.tone_generator) {
        double tone_gain = gain_db;
        if (tone_gain > input_gain_tone_max_db) {
            lib_log(LOG_INFO, "Limiting input gain to '%d.00' dB (original '%.2lf' dB)",
                    static_cast<int>(input_gain_tone_max_db), gain_db);
            tone_gain = input_gain_tone_max_db;
        }
        if (muted)
            tone_gain = DSP_SILENCE_DB;
        const bool digital = alsa_helper_using_digital_input();
        // The tone gain is used for digital input or two-way communication; otherwise 0 dB is
        // written. A request of 80 dB arrives here as 72.
        gain = (digital || dsp_state.two_way_communication) ? tone_gain : 0.0;
    }
    return dsp_result(alsa_helper_set_dsp_input_gain(*port, gain));
}

// Mute and gain are ignored: the level comes from the input-side noise reference alone. Channel 1
// is skipped, so a whole-device request writes once.
vl_error dsp_apply_comfort_noise(const vl_port *port, bool, double)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    if (vl_port_get_channel(port) == 1)
        return VL_OK;
    // The writer scales by sqrt(3); this ceiling keeps the written linear value at most 1.0.
    const double ceiling =
        util_linear_gain_to_db(util_db_to_linear_gain(0.0) / vc7e::noise_gain_factor);
    const double reference = dsp_state.bg_noise_ref_db[0];
    // With a factor of sqrt(3) the ceiling is about -4.77 dB: a reference of 0 dB is lowered to
    // that, while -10 dB passes unchanged.
    const double gain = reference < DSP_SILENCE_DB ? DSP_SILENCE_DB : std::fmin(reference, ceiling);
    return dsp_result(alsa_helper_set_comfort_noise_gain(gain));
}

VC7E_API vl_error dsp_set_mixer_output_gain(const vl_port *port, const double *gain_db,
                                            const int32_t *muted)
{
    return dsp_set_port_gain(port, gain_db, muted, dsp_apply_mixer_output_gain);
}

// For an output port this shares its stored entries with dsp_set_mixer_output_gain, so a null
// argument keeps whatever either of them stored last.
VC7E_API vl_error dsp_set_codec_output_gain(const vl_port *port, const double *gain_db,
                                            const int32_t *muted)
{
    return dsp_set_port_gain(port, gain_db, muted, dsp_apply_codec_output_gain);
}

// dsp_set_tone_gen calls this with null gain and mute to recompute the written gain after the tone
// state changes. Widening matters because dsp_apply_input_gain writes for channel 0 only: a
// request for channel 1 alone would be stored but not written.
VC7E_API vl_error dsp_update_input_gain_reference(const vl_port *port, const double *gain_db,
                                                  const int32_t *muted)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    vl_port target = *port;
    const uint32_t connection_type = vl_port_get_connection_type(port);
    const uint32_t signaling_type = vl_port_get_signaling_type(port);

    // An external input named by one channel: widen it so that every microphone gets the gain.
    if (vl_port_has_state(port, VL_PORT_STATE_LEVEL_UP) &&
        is_external_connection(connection_type) && vl_port_has_state(port, VL_PORT_STATE_INPUT) &&
        vl_port_has_state(port, VL_PORT_STATE_CHANNEL)) {
        vl_port widened{};
        if (!vl_port_level_up(port, &widened)) {
            lib_log(LOG_WARNING, "Failed to remove channel specification from port, not all "
                                 "microphones will have the correct gain applied");
        } else if (!vl_port_set_connection_type(&widened, connection_type) ||
                   !vl_port_set_signaling_type(&widened, signaling_type)) {
            lib_log(LOG_WARNING,
                    "Failed to transfer connection/signaling type to the new port, using old port");
        } else {
            // Taken over only once both types are transferred, since the connection type selects
            // the table slot. On either failure the request goes on with the original port.
            target = widened;
        }
    }
    return dsp_set_port_gain(&target, gain_db, muted, dsp_apply_input_gain);
}

// Slot 1 holds the reference for output ports, slot 0 for the others, which are accepted but
// dropped when there is no VAD. Before init is done the value is only stored, and later gain
// writes pick it up.
VC7E_API vl_error dsp_set_bg_noise_ref(const vl_port *port, double ref_db)
{
    if (port == nullptr)
        return VL_ERR_INVALID;
    const vl_error finite = dsp_check_finite("background-noise reference", &ref_db, 1);
    if (finite != VL_OK)
        return finite;
    port_gain_apply_fn callback = dsp_apply_mixer_output_gain;
    size_t side = 1;
    if (!vl_port_has_state(port, VL_PORT_STATE_OUTPUT)) {
        if (!dsp_def_get_has_vad())
            return VL_OK;
        callback = dsp_apply_comfort_noise;
        side = 0;
    }
    dsp_state.bg_noise_ref_db[side] = ref_db;
    if (!dsp_state.init_done)
        return VL_OK;

    // An input port is switched to the active input type; otherwise store_and_apply would treat it
    // as not in use and return before the callback runs.
    vl_port target = *port;
    if (vl_port_get_direction(port) == direction_input &&
        !vl_port_set_connection_type(&target, dsp_state.input_type))
        lib_log(LOG_WARNING, "Failed to set connection type before updating gain ref.");
    return dsp_set_port_gain(&target, nullptr, nullptr, callback);
}

} // extern "C"
