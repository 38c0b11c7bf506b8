// SPDX-License-Identifier: MIT
// A scripted session through the port tables: every kind of operation the framework calls
// after the initialisation, in an order a framework might use. Each step's result is
// recorded, level arrays are freed.
#ifndef VC7E_TESTS_RELIABILITY_SESSION_SCRIPT_H
#define VC7E_TESTS_RELIABILITY_SESSION_SCRIPT_H

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace rel {

struct session_step {
    std::string what;
    std::function<vl_error(const port_tables &)> run;
};

inline vl_error read_levels(const vl_vtable &t, const vl_port &port, uint32_t kind,
                            bool processed)
{
    double *levels = nullptr;
    size_t count = 0;
    const vl_error r = t.get_levels(port, kind, processed, &levels, &count);
    std::free(levels);
    return r;
}

inline vl_error gain_request(const vl_vtable &t, const vl_port &port, uint32_t kind,
                             double gain_db, int32_t muted)
{
    vl_gain_request request{};
    request.kind = kind;
    if (kind == VL_GAIN_KIND_MUTE)
        request.value.muted = muted;
    else
        request.value.gain_db = gain_db;
    return t.gain_ops[0](port, &request);
}

inline vl_error port_event(vl_port_event_fn fn, const vl_port &port, uint32_t value)
{
    const vl_port_event event{0, 0, value};
    return fn(port, &event);
}

inline std::vector<session_step> session_script()
{
    static const iir_coeffs peak{1.02, -1.9, 0.9, -1.9, 0.92};
    using T = const port_tables &;
    return {
        {"compensation EQ, output",
         [](T t) { return t.out.set_iir_band(t.output, 0, 0, 0, &peak); }},
        {"compensation EQ, input", [](T t) { return t.in.set_iir_band(t.input, 0, 0, 1, &peak); }},
        {"AUX EQ", [](T t) { return t.out.set_iir_band(t.output, 1, 0, 2, &peak); }},
        {"preset EQ", [](T t) { return t.out.set_iir_band(t.output, 2, 0, 1, &peak); }},
        {"dynamic EQ", [](T t) { return t.out.set_iir_band(t.output, 4, 1, 3, &peak); }},
        {"protection EQ", [](T t) { return t.out.set_iir_band(t.output, 5, 0, 0, &peak); }},
        {"enhancement music", [](T t) { return t.out.set_enhancement(t.output, "music"); }},
        {"supported range", [](T t) { return t.out.set_supp_freq_range(t.output, 100, 16000); }},
        {"VAD on", [](T t) { return t.in.set_vad(t.input, 1); }},
        {"VAD off", [](T t) { return t.in.set_vad(t.input, 0); }},
        {"VAD on again", [](T t) { return t.in.set_vad(t.input, 1); }},
        {"tone on", [](T t) { return t.out.set_tone_gen(t.output, 1, 0, 1000, -20.0); }},
        {"tone off", [](T t) { return t.out.set_tone_gen(t.output, 0, 0, 1000, -20.0); }},
        {"loopback on", [](T t) { return t.no_device.set_loopback_mode(t.none, 1); }},
        {"loopback off", [](T t) { return t.no_device.set_loopback_mode(t.none, 0); }},
        {"mic loopback on", [](T t) { return t.no_device.set_mic_loopback_mode(t.none, 1); }},
        {"mic loopback off", [](T t) { return t.no_device.set_mic_loopback_mode(t.none, 0); }},
        {"init done", [](T t) { t.out.init_complete(t.output); return VL_OK; }},
        {"amplifier gain", [](T t) { return t.out.set_amp_gain(t.output, -10.0); }},
        {"mixer mode",
         [](T t) {
             static const uint32_t channels[] = {0, 1};
             static const double gains[] = {0.0, -6.0};
             return t.out.set_mixer_mode(t.output, channels, gains, 2);
         }},
        {"noise reference, output", [](T t) { return t.out.set_bg_noise_ref(t.output, -60.0); }},
        {"noise reference, input", [](T t) { return t.in.set_bg_noise_ref(t.input, -50.0); }},
        {"output gain", [](T t) { return gain_request(t.out, t.output, 0, -6.0, 0); }},
        {"output mute", [](T t) { return gain_request(t.out, t.output, 1, 0.0, 1); }},
        {"output unmute", [](T t) { return gain_request(t.out, t.output, 1, 0.0, 0); }},
        {"input gain", [](T t) { return gain_request(t.in, t.input, 0, -3.0, 0); }},
        {"input type external", [](T t) { return port_event(t.in.notify_input_type, t.input, 1); }},
        {"input type internal", [](T t) { return port_event(t.in.notify_input_type, t.input, 0); }},
        {"two-way on",
         [](T t) { return port_event(t.in.set_two_way_communication, t.input, 1); }},
        {"levels, output flat", [](T t) { return read_levels(t.out, t.output, 0, true); }},
        {"levels, input high-pass", [](T t) { return read_levels(t.in, t.input, 2, false); }},
        {"levels, headroom", [](T t) { return read_levels(t.out, t.output, 3, true); }},
        {"debug print", [](T t) { return t.out.print_debug(t.output); }},
        {"two-way off",
         [](T t) { return port_event(t.in.set_two_way_communication, t.input, 0); }},
        {"enhancement flat", [](T t) { return t.out.set_enhancement(t.output, "flat"); }},
    };
}

} // namespace rel

#endif
