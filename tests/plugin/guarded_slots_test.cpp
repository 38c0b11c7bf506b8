/* SPDX-License-Identifier: MIT */
/* Before the initialisation every guarded slot refuses, whatever the port. */
#include <gtest/gtest.h>

#include <cstring>

#include "logcapture.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

vl_vtable table_for(const vl_port &port)
{
    vl_vtable t{};
    EXPECT_EQ(vl_vtable_export(&port, &t), VL_OK);
    return t;
}

// Calls every slot the table offers with plausible arguments; each must answer NOT_READY.
void expect_all_refused(const vl_port &port)
{
    const vl_vtable t = table_for(port);
    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    double sentinel = 0.0;
    double *levels = &sentinel; // a refused request must leave the caller's pointer alone
    double *const untouched = levels;
    size_t count = 77;
    const uint32_t channels[2] = {0, 1};
    const double gains[2] = {0.0, -6.0};
    vl_gain_request gain{};
    gain.kind = VL_GAIN_KIND_GAIN;
    gain.value.gain_db = -10.0;
    vl_gain_request mute{};
    mute.kind = VL_GAIN_KIND_MUTE;
    mute.value.muted = 1;
    const vl_port_event event{0, 0, 1};

    if (t.set_iir_band != nullptr) {
        EXPECT_EQ(t.set_iir_band(port, 0, 0, 0, &bypass), VL_ERR_NOT_READY);
    }
    if (t.set_enhancement != nullptr) {
        EXPECT_EQ(t.set_enhancement(port, "music"), VL_ERR_NOT_READY);
    }
    if (t.get_levels != nullptr) {
        EXPECT_EQ(t.get_levels(port, 0, true, &levels, &count), VL_ERR_NOT_READY);
        EXPECT_EQ(levels, untouched);
        EXPECT_EQ(count, 77u);
    }
    if (t.set_vad != nullptr) {
        EXPECT_EQ(t.set_vad(port, 1), VL_ERR_NOT_READY);
    }
    if (t.set_aec_gain_limit != nullptr) {
        EXPECT_EQ(t.set_aec_gain_limit(port, 1, -6.0), VL_ERR_NOT_READY);
    }
    if (t.set_tone_gen != nullptr) {
        EXPECT_EQ(t.set_tone_gen(port, 1, 0, 1000, -20.0), VL_ERR_NOT_READY);
    }
    if (t.set_loopback_mode != nullptr) {
        EXPECT_EQ(t.set_loopback_mode(port, 1), VL_ERR_NOT_READY);
    }
    if (t.set_mic_loopback_mode != nullptr) {
        EXPECT_EQ(t.set_mic_loopback_mode(port, 1), VL_ERR_NOT_READY);
    }
    if (t.set_amp_gain != nullptr) {
        EXPECT_EQ(t.set_amp_gain(port, -3.0), VL_ERR_NOT_READY);
    }
    if (t.set_xo_gain != nullptr) {
        EXPECT_EQ(t.set_xo_gain(port, false, 0.0), VL_ERR_NOT_READY);
    }
    if (t.set_xo_delay != nullptr) {
        EXPECT_EQ(t.set_xo_delay(port, 1.0), VL_ERR_NOT_READY);
    }
    ASSERT_NE(t.print_debug, nullptr);
    EXPECT_EQ(t.print_debug(port), VL_ERR_NOT_READY);
    if (t.set_mixer_mode != nullptr) {
        EXPECT_EQ(t.set_mixer_mode(port, channels, gains, 2), VL_ERR_NOT_READY);
    }
    if (t.set_supp_freq_range != nullptr) {
        EXPECT_EQ(t.set_supp_freq_range(port, 100, 8000), VL_ERR_NOT_READY);
    }
    if (t.set_bg_noise_ref != nullptr) {
        EXPECT_EQ(t.set_bg_noise_ref(port, -60.0), VL_ERR_NOT_READY);
    }
    for (const auto op : t.gain_ops) {
        if (op == nullptr) {
            continue;
        }
        EXPECT_EQ(op(port, &gain), VL_ERR_NOT_READY);
        EXPECT_EQ(op(port, &mute), VL_ERR_NOT_READY);
    }
    if (t.notify_input_type != nullptr) {
        EXPECT_EQ(t.notify_input_type(port, &event), VL_ERR_NOT_READY);
    }
    if (t.set_two_way_communication != nullptr) {
        EXPECT_EQ(t.set_two_way_communication(port, &event), VL_ERR_NOT_READY);
    }

    // init-done before the initialisation does nothing.
    ASSERT_NE(t.init_complete, nullptr);
    t.init_complete(port);
}

TEST(GuardedSlots, AnswerNotReadyBeforeInitialisation)
{
    logcap_clear();
    const vl_port ports[] = {
        vl_port_device_output(0, 0),        vl_port_device_output_channel(0, 0, 0),
        vl_port_device_input(0, 0),         vl_port_device_input_channel(0, 0, 0),
        vl_port_device_input_channel(0, 0, 1), vl_port_none(0),
    };
    for (const auto &port : ports) {
        SCOPED_TRACE(port.output_device >= 0  ? "output"
                     : port.input_device >= 0 ? "input"
                                              : "none");
        SCOPED_TRACE(port.channel);
        expect_all_refused(port);
    }
    // Refusals are silent: nothing touched the codec, nothing to report.
    EXPECT_EQ(logcap_count(), 0u);
}

TEST(GuardedSlots, FreeBeforeInitialisationIsHarmless)
{
    const vl_vtable t = table_for(vl_port_device_output(0, 0));
    ASSERT_NE(t.free, nullptr);
    t.free();
    t.free();
    // Still refused afterwards.
    const vl_vtable again = table_for(vl_port_device_output(0, 0));
    EXPECT_EQ(again.set_amp_gain(vl_port_device_output(0, 0), 0.0), VL_ERR_NOT_READY);
}

} // namespace
