// SPDX-License-Identifier: MIT
// The operations of this layer reached the way the framework reaches them: through port tables.
#include "card_fixture.h"
#include "dsp/dsp_state.h"
#include "vantrel_c7e/dsp.h"

namespace dsptest {
namespace {

using namespace emu_card;

// Walks the library through one life by calling members of three port tables: output, input and no
// device. Guarded members return VL_ERR_NOT_READY before init; a single init through the output
// table then opens the members of the other two as well. The steps share state, so their order
// matters: the -6 dB gain and the -10 dB amplifier gain set early on are what the later tone and
// noise reference checks build on.
struct Tables {
    vl_vtable out{};
    vl_vtable in{};
    vl_vtable none{};
    vl_port out_port = vl_port_device_output(0, 0);
    vl_port in_port = vl_port_device_input(0, 0);
    vl_port none_port = vl_port_none(0);

    // Googletest's fatal assertions cannot be used in a constructor, so a failed export is
    // recorded and construction goes on.
    Tables()
    {
        EXPECT_EQ(vl_vtable_export(&out_port, &out), VL_OK);
        EXPECT_EQ(vl_vtable_export(&in_port, &in), VL_OK);
        EXPECT_EQ(vl_vtable_export(&none_port, &none), VL_OK);
    }
};

TEST(SlotsTest, GuardedUntilInitialisedThenForwarded)
{
    ASSERT_EQ(emu_reset(), 0);
    cu_clock_use_virtual(true);
    Tables t;
    const iir_coeffs coeffs = peak();
    const vl_gain_request gain{VL_GAIN_KIND_GAIN, {-6.0}};
    ASSERT_NE(t.out.set_iir_band, nullptr);
    ASSERT_NE(t.none.set_loopback_mode, nullptr);
    EXPECT_EQ(t.out.set_iir_band(t.out_port, EQ_BLOCK_PRESET, 0, 1, &coeffs), VL_ERR_NOT_READY);
    EXPECT_EQ(t.out.gain_ops[0](t.out_port, &gain), VL_ERR_NOT_READY);
    EXPECT_EQ(t.none.set_loopback_mode(t.none_port, 1), VL_ERR_NOT_READY);

    ASSERT_EQ(t.out.init(t.out_port, "emu"), VL_OK);
    t.out.init_complete(t.out_port);
    EXPECT_TRUE(dsp_state.init_done);

    emu_journal_clear();
    EXPECT_EQ(t.out.set_iir_band(t.out_port, EQ_BLOCK_PRESET, 0, 1, &coeffs), VL_OK);
    EXPECT_EQ(writes_of("PresetEQBand2"), 1u);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PRESET_EQ]);

    EXPECT_EQ(t.out.gain_ops[0](t.out_port, &gain), VL_OK);
    EXPECT_NEAR(cell("Gain1940AlgNS6"), linear(-6.0), 1e-6);
    EXPECT_EQ(t.out.gain_ops[0](t.out_port, nullptr), VL_ERR_INVALID);

    EXPECT_EQ(t.out.set_amp_gain(t.out_port, -10.0), VL_OK);
    // -10 dB lies 47 steps of 1 dB above the -57 dB bottom, hence 47 for both values.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{47, 47}));
    EXPECT_EQ(t.none.set_loopback_mode(t.none_port, 1), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{0, 0}));
    EXPECT_EQ(t.none.set_loopback_mode(t.none_port, 0), VL_OK);

    const vl_port_event external{0, 0, 2};
    EXPECT_EQ(t.in.notify_input_type(t.in_port, &external), VL_OK);
    EXPECT_EQ(dsp_state.input_type, 2u);
    EXPECT_EQ(t.in.notify_input_type(t.in_port, nullptr), VL_ERR_INVALID);

    EXPECT_EQ(t.out.set_tone_gen(t.out_port, 1, 0, 440, -20.0), VL_OK);
    // At a 48000 Hz sample rate, 440 / 48000 * 2^24 is about 153791.1, stored as 153791, which is
    // 0x000258BF.
    EXPECT_EQ(cell_word("sin_lookupAlg19401increment"), 0x000258BFu);
    // During the tone the amplifier sits at the tone's own -20 dB (57 - 20 = 37); stopping it must
    // bring back the earlier 47.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{37, 37}));
    EXPECT_EQ(t.out.set_tone_gen(t.out_port, 0, 0, 440, -20.0), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{47, 47}));

    const uint32_t channels[] = {0};
    const double gains[] = {-3.0};
    EXPECT_EQ(t.out.set_mixer_mode(t.out_port, channels, gains, 1), VL_OK);
    EXPECT_NEAR(cell("NxNMixer1940Alg1_00_00"), linear(-3.0), 1e-6);
    EXPECT_EQ(t.none.set_mic_loopback_mode(t.none_port, 1), VL_OK);
    EXPECT_EQ(cell_word("NxNMixer1940Alg1_00_02"), 0x00400000u);
    EXPECT_EQ(t.out.set_bg_noise_ref(t.out_port, -2.0), VL_OK);
    // The noise reference adds to the stored gain: -6 - 2 = -8 dB.
    EXPECT_NEAR(cell("Gain1940AlgNS6"), linear(-8.0), 1e-6);
    dsp_free();
}

} // namespace
} // namespace dsptest
