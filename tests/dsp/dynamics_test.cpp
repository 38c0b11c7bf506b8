// SPDX-License-Identifier: MIT
// Enhancements, pass filters, crossover gain and delay, two-way communication and VAD.
#include "dynamics_fixture.h"

namespace dyntest {
namespace {

using PassFilters = Dynamics;

// Where the pass filter's corner comes from: the active enhancement and the supported range.
TEST_F(PassFilters, CornerComesFromEnhancementAndSupportedRange)
{
    // The three outcomes one biquad cell can hold. A low and a high cut never share it, which is
    // why a row names a single filter and a single corner.
    enum class kind { bypass, high, low };
    // One request and what it must leave behind. A supported limit of -1 means no limit on that
    // side; lowest is the frequency handed to the limiter, which can differ from corner.
    struct Case {
        const char *enhancement; // nullptr: none selected
        int32_t supported_low;
        int32_t supported_high;
        kind filter;
        double corner;
        int32_t lowest;
        bool both_warning;
    };
    // The narrower limit wins: low cut 80 with supported low 150 gives 150, with 60 it stays 80,
    // and high cut 6000 with supported high 4000 gives 4000. The last two rows separate filter and
    // limiter: 30000 and 10 go into the filter unchanged, while the limiter's value is held to 20
    // to 24000. A low-pass or bypass leaves that value at 20.
    const Case cases[] = {
        {nullptr, -1, -1, kind::bypass, 0, 20, false},
        {"both_cuts", -1, -1, kind::high, 100, 100, true},
        {"low_cut_80", 150, -1, kind::high, 150, 150, false},
        {"low_cut_80", 60, -1, kind::high, 80, 80, false},
        {"high_cut_6000", -1, -1, kind::low, 6000, 20, false},
        {"high_cut_6000", -1, 4000, kind::low, 4000, 20, false},
        {"cuts_disabled", -1, -1, kind::bypass, 0, 20, false},
        {nullptr, 30000, -1, kind::high, 30000, 24000, false},
        {nullptr, 10, -1, kind::high, 10, 20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.enhancement ? c.enhancement : "(none)") + " " +
                     std::to_string(c.supported_low) + "/" + std::to_string(c.supported_high));
        // Each row starts from a reset card and default state, so the enhancement or range of the
        // row before cannot leak into this one. The configuration loaded in SetUp has to outlast
        // this, because enhancements are looked up by name below without loading it again.
        ASSERT_EQ(emu_reset(), 0);
        fresh();
        ASSERT_EQ(dsp_set_defaults(), VL_OK);
        const vl_port port = output_port();
        if (c.enhancement != nullptr) {
            ASSERT_EQ(dsp_set_enhancement(&port, c.enhancement), VL_OK);
        }
        // Selecting an enhancement writes the pass filter too. Starting the record again here
        // makes the single write and the warning checked below belong to the range request alone.
        fresh();
        ASSERT_EQ(dsp_set_supp_freq_range(&port, c.supported_low, c.supported_high), VL_OK);

        // Bypass is the starting value, replaced only when the row expects a real filter.
        iir_coeffs expected = dsp_def_get_iir_bypass_coeffs();
        if (c.filter == kind::high)
            expected = high_pass(c.corner);
        else if (c.filter == kind::low)
            expected = low_pass(c.corner);
        // Comparing the 20 bytes as 5.23 words checks rounding and the sign of a1 and a2 along
        // with the corner. It holds only while the helpers design with the same sample rate and Q
        // as the library.
        EXPECT_EQ(bytes_of("LowCutFilter", 20), biquad_image(expected));
        EXPECT_EQ(writes_of("LowCutFilter"), 1u);
        EXPECT_EQ(dsp_state.limiter_lowest_freq_hz, c.lowest);
        EXPECT_EQ(dsp_state.switch_enabled[DSP_SWITCH_PASS_FILTERS], c.filter != kind::bypass);
        EXPECT_EQ(logcap::contains(LOG_WARNING,
                                   "Both low (100) and high (8000) is set, using only low limit"),
                  c.both_warning);
    }
}

// The card keeps its previous filter, and the record with it.
TEST_F(PassFilters, FailedWriteKeepsTheSwitchRecord)
{
    const vl_port port = output_port();
    // A good request first, so that the failing one has a filter, a switch flag and a limiter
    // frequency to preserve.
    ASSERT_EQ(dsp_set_supp_freq_range(&port, 200, -1), VL_OK);
    ASSERT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PASS_FILTERS]);
    fresh();
    emu_fail_writes("LowCutFilter", 2, -EIO); // the write and its retry
    EXPECT_EQ(dsp_set_supp_freq_range(&port, 300, -1), VL_ERR_FAILED);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PASS_FILTERS]);
    EXPECT_EQ(dsp_state.limiter_lowest_freq_hz, 200); // left where the last good filter put it
}

// The pass filter is in place and recorded; the limiter that is not fails the request.
TEST_F(PassFilters, LimiterFailureIsLoggedAndFailsTheRequest)
{
    const vl_port port = output_port();
    // The fault sits on the limiter's soft clip, not on the filter cell, so the request gets past
    // the filter and fails in its second half.
    emu_fail_writes("SoftClipAlg1alpha", 2, -EIO);
    EXPECT_EQ(dsp_set_supp_freq_range(&port, 120, -1), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING,
                                 "Failed to update lowest supported limiter frequency 120 Hz"));
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PASS_FILTERS]);
}

using Enhancements = Dynamics;

// Takes the positions of seven cells in the list of writes and compares them pairwise, so other
// writes may come in between without breaking the test.
TEST_F(Enhancements, BothCompressorsSwitchCompressorAndLimiterOn)
{
    const vl_port port = output_port();
    ASSERT_EQ(dsp_set_enhancement(&port, "both_cuts"), VL_OK);
    const std::vector<std::string> w = written();

    // Crossover, low then high compressor, Compressor switch, soft clip and Limiter, pass filter.
    const size_t xo = index_of(w, "XOLow1");
    const size_t low = index_of(w, "MonoNoPostGain1");
    const size_t high = index_of(w, "MonoNoPostGain2");
    const size_t comp = index_of(w, "monomux1940ns5_0");
    const size_t clip = index_of(w, "SoftClipAlg1alpha");
    const size_t lim = index_of(w, "monomux1940ns8_0");
    const size_t pass = index_of(w, "LowCutFilter");
    EXPECT_LT(xo, low);
    EXPECT_LT(low, high);
    EXPECT_LT(high, comp);
    EXPECT_LT(comp, clip);
    EXPECT_LT(clip, lim);
    EXPECT_LT(lim, pass);
    // With the chain above strictly rising, this one bound places all seven positions inside the
    // list and so proves that each cell was written.
    EXPECT_LT(pass, w.size());

    EXPECT_TRUE(compressor_on());
    EXPECT_TRUE(limiter_on());
    EXPECT_TRUE(dsp_state.compressor_enabled);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_COMPRESSOR]);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PRESET_EQ]);
    // Both cut frequencies are recorded, although the pass filter uses only the low one when both
    // are set.
    EXPECT_EQ(dsp_state.enhancement_low_hz, 100);
    EXPECT_EQ(dsp_state.enhancement_high_hz, 8000);
}

// Starts from an enhancement with both compressors, so the checks see the switches going from on
// to off and not merely a default that was already off.
TEST_F(Enhancements, OnlyLowCompressorWritesItButSwitchesCompressionOff)
{
    const vl_port port = output_port();
    ASSERT_EQ(dsp_set_enhancement(&port, "both_cuts"), VL_OK);
    ASSERT_TRUE(compressor_on());
    fresh();

    ASSERT_EQ(dsp_set_enhancement(&port, "low_compressor_only"), VL_OK);
    // The low compressor's parameters still reach the card; it is the switch that needs both
    // compressors.
    EXPECT_EQ(writes_of("MonoNoPostGain1"), 1u);
    EXPECT_EQ(writes_of("MonoNoPostGain2"), 0u);
    EXPECT_TRUE(compressor_off());
    EXPECT_FALSE(dsp_state.compressor_enabled);
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_COMPRESSOR]);
    // Without a delay limiter the limiter follows the compressor.
    EXPECT_TRUE(limiter_off());
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_PRESET_EQ]);
    // Pass filter off in the enhancement: back to the bypass.
    EXPECT_EQ(dsp_state.enhancement_low_hz, -1);
    EXPECT_EQ(bytes_of("LowCutFilter", 20), biquad_image(dsp_def_get_iir_bypass_coeffs()));
}

TEST_F(Enhancements, UnknownOrMissingNameWritesNothing)
{
    const vl_port port = output_port();
    EXPECT_EQ(dsp_set_enhancement(&port, "no such enhancement"), VL_ERR_NOT_FOUND);
    EXPECT_EQ(dsp_set_enhancement(&port, ""), VL_ERR_NOT_FOUND);
    EXPECT_EQ(dsp_set_enhancement(&port, nullptr), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_enhancement(nullptr, nullptr), VL_ERR_INVALID);
    EXPECT_TRUE(written().empty());
    // This flag is set before the first write of a valid request, so finding it clear shows that
    // the name is resolved before any state changes.
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_PRESET_EQ]);
}

TEST_F(Enhancements, FailedCompressorWriteStopsBeforeSwitch)
{
    const vl_port port = output_port();
    // The second compressor is the one refused, so the sequence is cut after the crossover and
    // first compressor but before the switch, limiter and pass filter.
    emu_fail_writes("MonoNoPostGain2", 2, -EIO);
    EXPECT_NE(dsp_set_enhancement(&port, "both_cuts"), VL_OK);
    // Neither mux input may be touched: the sum is zero only if the switch was written neither on
    // nor off.
    EXPECT_EQ(writes_of("monomux1940ns5_0") + writes_of("monomux1940ns5_1"), 0u);
    EXPECT_FALSE(dsp_state.compressor_enabled);
    EXPECT_EQ(writes_of("LowCutFilter"), 0u);
    // Recorded before the first write, and kept: nothing is rolled back.
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_PRESET_EQ]);
}

using Limiter = Dynamics;

// The getter combines the configured settings with the compressor state. Clip setting and
// threshold are reported even while enabled is 0.
TEST_F(Limiter, EffectiveSettingsFollowCompressor)
{
    limiter_settings s{};
    EXPECT_EQ(dsp_get_limiter_settings(nullptr), VL_ERR_INVALID);
    ASSERT_EQ(dsp_get_limiter_settings(&s), VL_OK);
    EXPECT_EQ(s.enabled, 0); // configured on, but no compressor is running
    EXPECT_DOUBLE_EQ(s.clip_setting, 2.0);
    EXPECT_DOUBLE_EQ(s.threshold, 24.0);

    // Set by hand, with no write to the card: the answer comes from the library's own record.
    dsp_state.compressor_enabled = true;
    ASSERT_EQ(dsp_get_limiter_settings(&s), VL_OK);
    EXPECT_EQ(s.enabled, 1);
    EXPECT_EQ(s.lowest_freq_hz, 20); // as configured: only the delay limiter takes it
}

// Changing the limit rewrites the soft clip at once, but does not switch the limiter on, as no
// compressor is running.
TEST_F(Limiter, AecGainLimitIsStoredAndLimiterRewritten)
{
    EXPECT_EQ(dsp_set_aec_gain_limit(true, -6.0), VL_OK);
    EXPECT_TRUE(dsp_state.aec_gain_limit_enabled);
    EXPECT_DOUBLE_EQ(dsp_state.aec_gain_limit_db, -6.0);
    EXPECT_EQ(writes_of("SoftClipAlg1alpha"), 1u);
    EXPECT_TRUE(limiter_off());
}

using Crossover = Dynamics;

TEST_F(Crossover, DelayRules)
{
    struct Case {
        int32_t channel;
        double delay_ms;
        vl_error result;
        bool warning;
    };
    // On channel 0 a delay close to zero, such as 0.05 ms, is accepted as nothing to do, while 1.0
    // ms of either sign is refused with a warning.
    const Case cases[] = {
        {0, 0.05, VL_OK, false},
        {0, 0.0, VL_OK, false},
        {0, 1.0, VL_ERR_NOT_SUPPORTED, true},
        {0, -1.0, VL_ERR_NOT_SUPPORTED, true},
        // This program has no delay cell: the writer refuses every other channel.
        {1, 1.0, VL_ERR_INVALID, false},
        {-1, 2.0, VL_ERR_INVALID, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " " + std::to_string(c.delay_ms));
        fresh();
        const vl_port port = output_port(c.channel);
        EXPECT_EQ(dsp_set_xo_delay(&port, c.delay_ms), c.result);
        EXPECT_EQ(logcap::contains(LOG_WARNING,
                                   "Failed to configure delay for left channel, not supported"),
                  c.warning);
        // Holds for the accepted rows as well: VL_OK here means that no delay was needed, not that
        // one was set.
        EXPECT_TRUE(written().empty());
        EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_CROSSOVER]);
    }
    EXPECT_EQ(dsp_set_xo_delay(nullptr, 1.0), VL_ERR_INVALID);
}

TEST_F(Crossover, GainChannelOutsideTableIsRefused)
{
    for (int32_t channel : {-1, 2, 7}) {
        const vl_port port = output_port(channel);
        EXPECT_EQ(dsp_set_xo_gain(&port, false, -3.0), VL_ERR_INVALID);
    }
    // Channels 0 and 1 reach the writer, whose cells this program lacks.
    const vl_port left = output_port(0);
    EXPECT_EQ(dsp_set_xo_gain(&left, true, -3.0), VL_ERR_INVALID);
    // The refused -3.0 must not stay in the table, or the record would claim a gain the card does
    // not have.
    EXPECT_DOUBLE_EQ(dsp_state.xo_gain[0], 0.0);
    EXPECT_EQ(dsp_set_xo_gain(nullptr, false, 0.0), VL_ERR_INVALID);
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_CROSSOVER]);
}

using TwoWay = Dynamics;

TEST_F(TwoWay, PortOutsideDeviceZeroIsRefused)
{
    struct Case {
        vl_port port;
        const char *message;
    };
    // One row is an input on the wrong device, the other an output on the right one, so both
    // direction and device have to match.
    const Case cases[] = {
        {vl_port_device_input(0, 1),
         "Combination of port (1) and device (1) not supported with two way communication"},
        {vl_port_device_output(0, 0),
         "Combination of port (-1) and device (0) not supported with two way communication"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        fresh();
        EXPECT_EQ(dsp_set_two_way_communication_status(&c.port, true), VL_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(logcap::contains(LOG_ERR, c.message));
        EXPECT_TRUE(written().empty());
        // A refused port leaves this flag clear, unlike a later failure while reading the source
        // selector, which keeps it set.
        EXPECT_FALSE(dsp_state.two_way_communication);
        EXPECT_FALSE(dsp_state.routing.echo_cancellation);
    }
    EXPECT_EQ(dsp_set_two_way_communication_status(nullptr, true), VL_ERR_INVALID);
}

TEST_F(TwoWay, RoutesEchoReferenceWhileVadFeedsAudio)
{
    const vl_port port = input_port();
    ASSERT_EQ(dsp_set_two_way_communication_status(&port, true), VL_OK);
    EXPECT_TRUE(dsp_state.two_way_communication);
    EXPECT_TRUE(dsp_state.routing.echo_cancellation);
    // Mono output: capture 1 takes the speaker signal (input 2) instead of microphone 1.
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_01_02"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_01_01"), 0.0);
    EXPECT_GT(writes_of("SoftClipAlg1alpha"), 0u);

    fresh();
    ASSERT_EQ(dsp_set_two_way_communication_status(&port, false), VL_OK);
    EXPECT_FALSE(dsp_state.two_way_communication);
    // Both mixer cells have to swap back. With 1.0 in each, capture 1 would carry the microphone
    // and the speaker signal together.
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_01_01"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_01_02"), 0.0);
}

TEST_F(TwoWay, EchoCancellationSourceLeavesRoutingAlone)
{
    const vl_port port = input_port();
    // Any nonzero value selects the echo cancellation source. It has to be chosen before the
    // request, which reads the selector to decide whether to route.
    ASSERT_EQ(dsp_set_vad(&port, 1), VL_OK);
    fresh();
    ASSERT_EQ(dsp_set_two_way_communication_status(&port, true), VL_OK);
    EXPECT_TRUE(dsp_state.two_way_communication);
    EXPECT_FALSE(dsp_state.routing.echo_cancellation);
    EXPECT_EQ(writes_of("NxNMixer1940Alg4_01_02"), 0u);
}

// An unread selector is not taken for "audio": the routing is left alone and the request fails;
// the next one reads the selector again and routes.
TEST_F(TwoWay, UnreadableSourceSelectorFailsWithoutRouting)
{
    const vl_port port = input_port();
    emu_fail_reads("monomux1940ns6_0", 2, -EIO);
    EXPECT_EQ(dsp_set_two_way_communication_status(&port, true), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to fetch VAD status"));
    EXPECT_FALSE(dsp_state.routing.echo_cancellation);
    // The wish for two-way communication is recorded before the selector is read and is not undone
    // by the failure.
    EXPECT_TRUE(dsp_state.two_way_communication);
    emu_clear_faults();
    EXPECT_EQ(dsp_set_two_way_communication_status(&port, true), VL_OK);
    EXPECT_TRUE(dsp_state.routing.echo_cancellation);
}

// The value acts as a flag, so 5 selects the same source as 1, and the port may be null. Swapping
// the arguments of mux_on checks the opposite position.
TEST_F(TwoWay, VadSelectsSource)
{
    const vl_port port = input_port();
    ASSERT_EQ(dsp_set_vad(&port, 5), VL_OK);
    EXPECT_TRUE(mux_on("monomux1940ns6_0", "monomux1940ns6_1"));
    ASSERT_EQ(dsp_set_vad(nullptr, 0), VL_OK);
    EXPECT_TRUE(mux_on("monomux1940ns6_1", "monomux1940ns6_0"));
}

} // namespace
} // namespace dyntest
