// SPDX-License-Identifier: MIT
// The limiter and VAD settings as the card receives them: soft clip then the Limiter switch, the
// limiter-with-delay path, failures, and configured extremes carried through to the card.
#include <cerrno>
#include <cmath>
#include <vector>

#include "card_writes.h"
#include "dsp/dsp_limiter.h"
#include "dsp/dsp_state.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/util.h"

namespace {

constexpr uint32_t one = 0x00800000;
constexpr uint32_t zero = 0x00000000;

limiter_settings soft_clip(int32_t enabled, double clip)
{
    limiter_settings s{};
    s.enabled = enabled;
    s.clip_setting = clip;
    s.threshold = 24.0;
    s.xo_threshold[0] = s.xo_threshold[1] = 24.0;
    s.lowest_freq_hz = 20;
    return s;
}

uint32_t table_word(const std::vector<uint8_t> &table, size_t i)
{
    return static_cast<uint32_t>(table[4 * i]) << 24 |
           static_cast<uint32_t>(table[4 * i + 1]) << 16 |
           static_cast<uint32_t>(table[4 * i + 2]) << 8 | table[4 * i + 3];
}

using LimiterSettings = ConfigCardTest;

TEST_F(LimiterSettings, SoftClipIsWrittenBeforeTheLimiterSwitch)
{
    struct row {
        int32_t enabled;
        double clip;
        std::vector<byte_write> writes;
        bool recorded;
    };
    const row rows[] = {
        // On: the switch's first input carries the signal.
        {1,
         0.5,
         {{"SoftClipAlg1alpha", word(0x00400000)},
          {"SoftClipAlg1alpham1", word(0x01000000)},
          {"monomux1940ns8_0", word(one)},
          {"monomux1940ns8_1", word(zero)}},
         true},
        // Off: the soft clip is still written, then the switch is turned off, not muted.
        {0,
         2.0,
         {{"SoftClipAlg1alpha", word(0x01000000)},
          {"SoftClipAlg1alpham1", word(0x00400000)},
          {"monomux1940ns8_1", word(one)},
          {"monomux1940ns8_0", word(zero)}},
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.enabled);
        ASSERT_EQ(emu_reset(), 0);
        alsa_free();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        emu_journal_clear();
        dsp_state.switch_enabled[DSP_SWITCH_LIMITER] = !r.recorded;
        dsp_state.switch_muted[DSP_SWITCH_LIMITER] = true;

        const limiter_settings s = soft_clip(r.enabled, r.clip);
        EXPECT_EQ(dsp_set_limiter_settings(&s), VL_OK);
        EXPECT_EQ(card_writes(), r.writes);
        EXPECT_EQ(dsp_state.switch_enabled[DSP_SWITCH_LIMITER], r.recorded);
        EXPECT_FALSE(dsp_state.switch_muted[DSP_SWITCH_LIMITER]);
    }
}

TEST_F(LimiterSettings, FailingSwitchWriteFailsAndRecordsNothing)
{
    dsp_state.switch_enabled[DSP_SWITCH_LIMITER] = false;
    dsp_state.switch_muted[DSP_SWITCH_LIMITER] = true;
    emu_fail_writes("monomux1940ns8_0", 10, -EIO);

    const limiter_settings s = soft_clip(1, 1.0);
    EXPECT_EQ(dsp_set_limiter_settings(&s), VL_ERR_FAILED);
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);
    EXPECT_TRUE(dsp_state.switch_muted[DSP_SWITCH_LIMITER]);
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(one));
    EXPECT_TRUE(last_write("monomux1940ns8_1").empty());
}

TEST_F(LimiterSettings, FailingSoftClipSwitchesTheLimiterOff)
{
    for (const char *cell : {"SoftClipAlg1alpha", "SoftClipAlg1alpham1"}) {
        SCOPED_TRACE(cell);
        ASSERT_EQ(emu_reset(), 0);
        alsa_free();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        emu_journal_clear();
        dsp_state.switch_enabled[DSP_SWITCH_LIMITER] = true;
        emu_fail_writes(cell, 10, -EIO);

        const limiter_settings s = soft_clip(1, 4.0);
        EXPECT_EQ(dsp_set_limiter_settings(&s), VL_ERR_FAILED);
        EXPECT_EQ(last_write("monomux1940ns8_1"), word(one));
        EXPECT_EQ(last_write("monomux1940ns8_0"), word(zero));
        EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);
        EXPECT_FALSE(dsp_state.switch_muted[DSP_SWITCH_LIMITER]);
    }
}

TEST_F(LimiterSettings, NullRecordsAreRefusedWithoutAWrite)
{
    EXPECT_EQ(dsp_set_limiter_settings(nullptr), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_vad_parameters(nullptr), VL_ERR_INVALID);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
}

// ---- The limiter with delay (switched off by this library's definition) ---------------------

TEST_F(LimiterSettings, DelayLimiterImageNeutralisesADisabledLimiter)
{
    limiter_settings in{};
    in.enabled = 0;
    in.clip_setting = 3.0;
    in.play_delay_ms = 5;
    in.delay_limiter_enabled = 1;
    in.hard_limiter_enabled = 1;
    in.threshold = -10.0;
    in.xo_threshold[0] = in.xo_threshold[1] = -10.0;
    in.lowest_freq_hz = 80;

    const limiter_settings off = dsp_delay_limiter_image(&in);
    EXPECT_EQ(off.enabled, 0);
    EXPECT_EQ(off.clip_setting, 0.0);
    EXPECT_EQ(off.play_delay_ms, 0);
    EXPECT_EQ(off.delay_limiter_enabled, 0);
    EXPECT_EQ(off.hard_limiter_enabled, 0);
    EXPECT_EQ(off.threshold, 24.0);
    EXPECT_EQ(off.xo_threshold[0], 0.0);
    EXPECT_EQ(off.xo_threshold[1], 0.0);
    EXPECT_EQ(off.lowest_freq_hz, 0);

    struct row {
        int32_t play_delay_ms;
        int32_t delay_limiter_enabled;
    };
    // A look-ahead below 1 ms turns the delay limiter off; everything else passes unchanged.
    const row rows[] = {{1, 1}, {0, 0}, {-5, 0}, {2147483647, 1}, {-2147483647 - 1, 0}};
    in.enabled = 1;
    for (const row &r : rows) {
        in.play_delay_ms = r.play_delay_ms;
        const limiter_settings on = dsp_delay_limiter_image(&in);
        EXPECT_EQ(on.delay_limiter_enabled, r.delay_limiter_enabled) << r.play_delay_ms;
        EXPECT_EQ(on.play_delay_ms, r.play_delay_ms);
        EXPECT_EQ(on.hard_limiter_enabled, 1);
        EXPECT_EQ(on.threshold, -10.0);
        EXPECT_EQ(on.lowest_freq_hz, 80);
    }
}

TEST_F(LimiterSettings, DelayLimiterWritesTheDetectorAndRecordsTheLimiterOffOnFailure)
{
    limiter_settings s = soft_clip(1, 2.0);
    s.threshold = -40.0;
    s.play_delay_ms = 3;
    s.delay_limiter_enabled = 1;
    dsp_state.switch_enabled[DSP_SWITCH_LIMITER] = true;

    // This DSP program has no limiter-with-delay cells: the detector is written, the limiter
    // write is refused, and no switch exists to write.
    EXPECT_EQ(dsp_set_delay_limiter(&s), VL_ERR_FAILED);
    const std::vector<uint8_t> table = last_write("RMSTableExtRangeFixAlg1");
    ASSERT_EQ(table.size(), 164u);
    EXPECT_EQ(table_word(table, 8), 0x00800000u);
    EXPECT_EQ(table_word(table, 9), 0x00733333u);
    EXPECT_EQ(table_word(table, 17), 0x000CCCCCu);
    EXPECT_EQ(table_word(table, 18), 0u);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, "monomux1940ns8_0"), 0u);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, "monomux1940ns8_1"), 0u);
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);
    EXPECT_FALSE(dsp_state.switch_muted[DSP_SWITCH_LIMITER]);

    // Disabled: the detector gets the neutral 24 dB (its top, 2 dB below 0 dB).
    emu_journal_clear();
    s.enabled = 0;
    EXPECT_EQ(dsp_set_delay_limiter(&s), VL_ERR_FAILED);
    const std::vector<uint8_t> neutral = last_write("RMSTableExtRangeFixAlg1");
    ASSERT_EQ(neutral.size(), 164u);
    EXPECT_EQ(table_word(neutral, 21), 0x00800000u);
    EXPECT_EQ(table_word(neutral, 22), 0x00777777u);
    EXPECT_EQ(table_word(neutral, 32), 0u);
}

TEST_F(LimiterSettings, FailingDetectorWriteIsOnlyLogged)
{
    emu_fail_writes("LdWeightEQD1", 10, -EIO);
    limiter_settings s = soft_clip(1, 2.0);
    s.threshold = -40.0;
    EXPECT_EQ(dsp_set_delay_limiter(&s), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING,
                                 "Failed to configure dynamic EQ detector levels to -40.00 dB"));
    EXPECT_TRUE(last_write("RMSTableExtRangeFixAlg1").empty());
}

// ---- VAD ------------------------------------------------------------------------------------

TEST_F(LimiterSettings, VadParametersPassThroughToTheirCells)
{
    const vad_parameters vad{500, -36.0, 200};
    EXPECT_EQ(dsp_set_vad_parameters(&vad), VL_OK);
    const std::vector<byte_write> writes = card_writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], (byte_write{"DCInpAlg5", word(0x00005DC0)}));
    EXPECT_EQ(writes[1], (byte_write{"Gain1940AlgNS7", word(0x00038384)}));
    EXPECT_EQ(writes[2].name, "VadHpf");
    EXPECT_EQ(writes[3].name, "VadHpfSpRef");
    EXPECT_EQ(writes[2].bytes, writes[3].bytes);
}

TEST_F(LimiterSettings, FailingVadWriteIsReported)
{
    emu_fail_writes("DCInpAlg5", 10, -EIO);
    const vad_parameters vad{500, -36.0, 200};
    EXPECT_NE(dsp_set_vad_parameters(&vad), VL_OK);
    EXPECT_TRUE(last_write("Gain1940AlgNS7").empty());
}

// ---- Before and beyond the configuration ---------------------------------------------------

TEST_F(LimiterSettings, LimiterRecordHoldsTheBuiltInSettingsBeforeAnyLoad)
{
    const limiter_settings *l = config_get_limiter_settings();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->enabled, 0);
    EXPECT_EQ(l->clip_setting, 2.0);
    EXPECT_EQ(l->threshold, 24.0);
    EXPECT_EQ(l->xo_threshold[0], 24.0);
    EXPECT_EQ(l->xo_threshold[1], 24.0);
    EXPECT_EQ(l->lowest_freq_hz, 20);

    // The defaults run before the configuration is loaded and already update the limiter: the
    // soft clip gets 2.0 and 0.5, not zero and an infinite inverse.
    ASSERT_EQ(dsp_set_defaults(), VL_OK);
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(0x01000000));
    EXPECT_EQ(last_write("SoftClipAlg1alpham1"), word(0x00400000));
}

// ---- Configured extremes, end to end --------------------------------------------------------

TEST_F(LimiterSettings, ConfiguredExtremesReachTheCardAsDefinedWords)
{
    // As the initialisation does: the neutral chain first, then the configuration.
    ASSERT_EQ(dsp_set_defaults(), VL_OK);
    emu_journal_clear();
    ASSERT_EQ(config_load(VC7E_CONFIG_FIXTURES "/overflow.json", VC7E_CONFIG_FIXTURES "/none.json"),
              VL_OK);

    // clipSetting 0: alpha is zero and 1/alpha infinite, which the conversion saturates.
    uint8_t infinite[4];
    util_to_523(infinite, HUGE_VAL);
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(zero));
    EXPECT_EQ(last_write("SoftClipAlg1alpham1"), std::vector<uint8_t>(infinite, infinite + 4));
    EXPECT_EQ(last_write("monomux1940ns8_0"), word(one));
    // hangTime 2^31-1 ms: the sample count wraps modulo 2^32 instead of overflowing.
    EXPECT_EQ(last_write("DCInpAlg5"), word(0xFFFFFFD0));
    EXPECT_EQ(last_write("Gain1940AlgNS7").size(), 4u);

    // The enhancement's out-of-range numbers go through the compressor, crossover, pass-filter
    // and limiter writers.
    const vl_port port = vl_port_device_output(0, 0);
    emu_journal_clear();
    logcap_clear();
    EXPECT_EQ(dsp_set_enhancement(&port, "extreme"), VL_OK);
    for (const logcap::entry &e : logcap::entries())
        ADD_FAILURE() << e.text;
    EXPECT_EQ(last_write("MonoNoPostGain1").size(), 136u);
    EXPECT_EQ(last_write("MonoNoPostGain2").size(), 136u);
    EXPECT_EQ(last_write("XOHigh2").size(), 20u);
}

} // namespace
