// SPDX-License-Identifier: MIT
// Every writer and reader that takes a pointer refuses NULL without touching the device.
#include <functional>

#include "dspmap_fixture.h"

namespace {

using NullArguments = DspMap;

TEST_F(NullArguments, AreRefusedWithoutAWrite)
{
    const struct {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"speaker", [] { return alsa_helper_set_speaker_iir_band(-1, nullptr, 0); }},
        {"mic", [] { return alsa_helper_set_mic_iir_band(-1, nullptr, 0); }},
        {"preset", [] { return alsa_helper_set_preset_iir_band(nullptr, 0); }},
        {"protection", [] { return alsa_helper_set_protection_iir_band(0, nullptr, 0); }},
        {"crossover band", [] { return alsa_helper_set_xo_iir_band(0, nullptr, 0); }},
        {"source out", [] { return alsa_helper_get_source_selector(nullptr); }},
        {"compressor", [] { return alsa_helper_set_compressor(0, nullptr); }},
        {"limiter xo thresholds",
         [] { return alsa_helper_set_limiter_with_delay(0, 100, false, false, nullptr, 0.0); }},
        {"dynamic eq", [] { return alsa_helper_write_dynamic_eq(0, nullptr, 1); }},
        {"level filter", [] { return alsa_helper_set_level_filter(nullptr); }},
        {"vad", [] { return alsa_helper_set_vad_parameters(nullptr); }},
        {"pass filter", [] { return alsa_helper_set_pass_filter(nullptr, 0); }},
        {"mixer mic", [] { return alsa_helper_input_set_mixer_mic(nullptr); }},
        {"mixer loopback", [] { return alsa_helper_set_mixer_loopback(nullptr); }},
        {"output mixer", [] { return alsa_helper_set_output_mixer(nullptr); }},
        {"level out", [] { return alsa_helper_get_level(0, nullptr); }},
        {"master gain out", [] { return alsa_helper_read_master_gain(0, nullptr); }},
        {"headroom out", [] { return alsa_helper_get_headroom_levels(nullptr); }},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.call(), VL_ERR_INVALID) << c.what;
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, nullptr), 0u);
}

} // namespace
