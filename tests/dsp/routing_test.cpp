// SPDX-License-Identifier: MIT
// The routing pass, the amplifier override order, output mixing and the tone generator.
#include <array>
#include <set>

#include "dsp_fixture.h"

namespace dsptest {
namespace {

// Readback mixer row 0 of this DSP program, and the capture loopback mixer.
const std::array<const char *, 6> readback_cells{
    "NxNMixer1940Alg2_00_00", "NxNMixer1940Alg2_00_01", "NxNMixer1940Alg2_00_02",
    "NxNMixer1940Alg2_00_03", "NxNMixer1940Alg2_00_04", "NxNMixer1940Alg2_00_05"};
// The digits at the end of a cell name are output row and input column. Unity on 00_00 and 01_01
// is the plain routing; column 02 takes over row 01 for the echo reference and both rows for
// speaker loopback.
const std::array<const char *, 6> loopback_cells{
    "NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_00_01", "NxNMixer1940Alg4_00_02",
    "NxNMixer1940Alg4_01_00", "NxNMixer1940Alg4_01_01", "NxNMixer1940Alg4_01_02"};
// Row 0 of the output mixer, in input order: columns 0 and 1 are the inputs a mixer mode request
// can name, columns 2 and 3 carry the microphones for mic loopback. Tests index this array by
// column.
const std::array<const char *, 4> mixing_cells{"NxNMixer1940Alg1_00_00", "NxNMixer1940Alg1_00_01",
                                               "NxNMixer1940Alg1_00_02", "NxNMixer1940Alg1_00_03"};

// Filled positionally in the case tables, so the field order matters: {2, false, true, true} is
// mode 2 with the tone and echo cancellation on and no loopback.
struct Flags {
    uint32_t mode;
    bool loopback;
    bool tone;
    bool echo;
};

// Changes only the requested routing. The DSP cells and routing_applied stay as they are until
// dsp_update_routing runs, which is what lets the tests compare a request with what was last
// applied.
void set_routing(const Flags &f)
{
    dsp_state.routing.mode = f.mode;
    dsp_state.routing.speaker_loopback = f.loopback;
    dsp_state.routing.tone_generator = f.tone;
    dsp_state.routing.echo_cancellation = f.echo;
}

using RoutingTest = DspCore;

// Runs a full pass for each combination of flags and checks every cell of both mixers, so a cell
// left over from the previous case is caught as well as a missing one. Without an override the
// mode picks the readback column; the tone replaces that choice with column 00, and loopback
// together with the tone silences both mixers.
TEST_F(RoutingTest, MixersFollowTheRoutingFlags)
{
    struct Case {
        const char *what;
        Flags flags;
        std::set<std::string> readback; // at +12 dB, every other cell silent
        std::set<std::string> loopback; // at 0 dB
        bool sw_enabled;
        bool sw_muted;
    };
    // Loopback changes what a mode reads back: mode 1 moves from column 02 to column 05, while
    // mode 2 stays on column 04. A mode above 3 selects no readback column but leaves the loopback
    // mixer in its plain routing.
    const Case cases[] = {
        {"input raw", {0, false, false, false}, {"NxNMixer1940Alg2_00_00"},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_01"}, false, false},
        {"input processed", {1, false, false, false}, {"NxNMixer1940Alg2_00_02"},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_01"}, false, false},
        {"output raw", {2, false, false, false}, {"NxNMixer1940Alg2_00_04"},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_01"}, false, false},
        {"output processed", {3, false, false, false}, {"NxNMixer1940Alg2_00_05"},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_01"}, false, false},
        {"mode beyond 3", {4, false, false, false}, {},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_01"}, false, false},
        {"echo reference", {1, false, false, true}, {"NxNMixer1940Alg2_00_02"},
         {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_01_02"}, false, false},
        {"loopback, mode 1", {1, true, false, false}, {"NxNMixer1940Alg2_00_05"},
         {"NxNMixer1940Alg4_00_02", "NxNMixer1940Alg4_01_02"}, false, false},
        {"loopback, mode 2", {2, true, false, true}, {"NxNMixer1940Alg2_00_04"},
         {"NxNMixer1940Alg4_00_02", "NxNMixer1940Alg4_01_02"}, false, false},
        {"tone", {2, false, true, true}, {"NxNMixer1940Alg2_00_00"}, {}, true, false},
        {"loopback and tone", {1, true, true, false}, {}, {}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        set_routing(c.flags);
        // Passing true forces the pass, so the result does not depend on how the case before it
        // left routing_applied.
        EXPECT_EQ(dsp_update_routing(true), VL_OK);
        for (const char *name : readback_cells) {
            // The readback path has 12 dB of gain, a factor of about 3.98, so it is compared with
            // a tolerance. Silence must be the exact zero word.
            if (c.readback.count(name) != 0) {
                EXPECT_NEAR(cell(name), linear(12.0), 1e-6) << name;
            } else {
                EXPECT_EQ(cell_word(name), 0u) << name;
            }
        }
        // These cells are compared as raw words: 0x00800000 is 2^23, which stands for 1.0 in the
        // DSP's fixed-point format with 23 fraction bits.
        for (const char *name : loopback_cells)
            EXPECT_EQ(cell_word(name), c.loopback.count(name) != 0 ? 0x00800000u : 0u) << name;

        // Switch 10: enabled passes input 0 of its mux, disabled input 1, muted neither.
        const double in0 = c.sw_enabled && !c.sw_muted ? 1.0 : 0.0;
        // The tone alone gives in0 = 1 and in1 = 0, a plain route gives 0 and 1, and loopback with
        // the tone gives 0 and 0 because the mute wins over the enable.
        const double in1 = !c.sw_enabled && !c.sw_muted ? 1.0 : 0.0;
        EXPECT_DOUBLE_EQ(cell("monomux1940ns1_0"), in0);
        EXPECT_DOUBLE_EQ(cell("monomux1940ns1_1"), in1);
        // The stored switch state has to agree with the mux cells, and enabled and muted are kept
        // apart: loopback with the tone leaves both set.
        EXPECT_EQ(dsp_state.switch_enabled[10], c.sw_enabled);
        EXPECT_EQ(dsp_state.switch_muted[10], c.sw_muted);
        EXPECT_EQ(dsp_state.routing_applied.mode, c.flags.mode);
        EXPECT_EQ(dsp_state.routing_applied.tone_generator, c.flags.tone);
        EXPECT_NE(dsp_state.ema_timer, nullptr);
    }
}

// An unforced pass is skipped when the new request would route the same signals as the applied
// one. With the tone on, the mode has no influence; with loopback on, modes 0, 1 and 3 are
// equivalent and only mode 2 differs. A change of echo cancellation or of an override flag makes
// the pass run.
TEST_F(RoutingTest, SkipTestWritesOnlyWhenTheRoutingMatters)
{
    struct Case {
        const char *what;
        Flags before;
        Flags after;
        bool pass;
    };
    const Case cases[] = {
        {"nothing changed", {1, false, false, false}, {1, false, false, false}, false},
        {"no override, mode 1 to 0", {1, false, false, false}, {0, false, false, false}, true},
        {"loopback, mode 0 to 1", {0, true, false, false}, {1, true, false, false}, false},
        {"loopback, mode 1 to 3", {1, true, false, false}, {3, true, false, false}, false},
        {"loopback, mode 3 to 0", {3, true, false, false}, {0, true, false, false}, false},
        {"loopback, mode 1 to 2", {1, true, false, false}, {2, true, false, false}, true},
        {"loopback, mode 2 to 3", {2, true, false, false}, {3, true, false, false}, true},
        {"tone, mode 1 to 2", {1, false, true, false}, {2, false, true, false}, false},
        {"tone and loopback, mode 2 to 1", {2, true, true, false}, {1, true, true, false}, false},
        {"loopback, echo cancellation on", {1, true, false, false}, {1, true, false, true}, true},
        {"tone, echo cancellation on", {1, false, true, false}, {3, false, true, true}, true},
        {"loopback switched on", {1, false, false, false}, {1, true, false, false}, true},
        {"tone switched off", {1, false, true, false}, {1, false, false, false}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_routing(c.before);
        // This forced pass makes c.before the applied routing, the baseline the skip test compares
        // against. If it failed, the rest of the case would mean nothing, hence the ASSERT.
        ASSERT_EQ(dsp_update_routing(true), VL_OK);
        fresh();
        cu_clock_advance_ms(1000); // the settling timer of the first pass has run out
        // Clearing the counters here means that the time read at the end of the case comes from
        // its own wait and not from the setup.
        cu_clock_reset_counters();

        set_routing(c.after);
        EXPECT_EQ(dsp_update_routing(false), VL_OK);
        EXPECT_EQ(!written().empty(), c.pass);
        // A skipped pass leaves routing_applied at the old values even though the request differs.
        // For loopback with mode 0 to 1, the applied mode stays 0.
        EXPECT_EQ(dsp_state.routing_applied.mode, c.pass ? c.after.mode : c.before.mode);
        EXPECT_EQ(dsp_state.routing_applied.echo_cancellation,
                  c.pass ? c.after.echo : c.before.echo);
        // Only a full pass re-arms the settling timer.
        EXPECT_TRUE(cu_timer_wait(dsp_state.ema_timer));
        // The first timer has already expired after the 1000 ms advance, so a skipped pass waits 0
        // ms, while a full pass has armed a new 750 ms timer.
        EXPECT_EQ(cu_clock_waited_ms(), c.pass ? 750u : 0u);
    }
}

// Any non-zero mode tried here means on: 5 after 1 is no change, so nothing is written. Mic
// loopback differs, since there a 2 after a 1 is written again.
TEST_F(RoutingTest, LoopbackModeTwiceWritesOnce)
{
    const vl_port none = vl_port_none(0);
    EXPECT_EQ(dsp_set_loopback_mode(&none, 1), VL_OK);
    EXPECT_FALSE(written().empty());
    fresh();
    EXPECT_EQ(dsp_set_loopback_mode(&none, 5), VL_OK);
    EXPECT_TRUE(written().empty());
}

TEST_F(RoutingTest, FailedMixerWriteDoesNotCountAsApplied)
{
    // With init_done set, a pass that got as far as the amplifier would write the codec. Without
    // it, the zero codec writes expected below would prove nothing.
    dsp_state.init_done = true;
    const uint32_t before = dsp_state.routing_applied.mode;
    set_routing({2, false, false, false});
    // A failed write is retried once, so a count of 10 outlasts the retry and makes the failure
    // final.
    emu_fail_writes("NxNMixer1940Alg4_00_00", 10, -EIO);
    EXPECT_NE(dsp_update_routing(false), VL_OK);
    EXPECT_EQ(dsp_state.routing_applied.mode, before);
    // Part of the pass may have reached the DSP, so the old routing_applied cannot be relied on to
    // describe the hardware. The flag records that doubt.
    EXPECT_TRUE(dsp_state.routing_unsure);
    // Neither the amplifier nor the settling timer is touched after the failure.
    EXPECT_EQ(writes_of("Headphone Playback Volume"), 0u);
    // No pass has completed in this test, so the timer has not been created yet; a non-null
    // pointer would mean the pass went on after the mixer failed.
    EXPECT_EQ(dsp_state.ema_timer, nullptr);
}

// The pass counts as applied only after its writes: a failed readback-mixer write is not
// retried within the request (one write and its retry), and the next request that needs the
// routing writes the whole pass again, after which the skip test holds once more.
TEST_F(RoutingTest, PassWithAFailedReadbackMixerIsWrittenAgainByTheNextRequest)
{
    dsp_state.init_done = true;
    set_routing({2, false, false, false});
    // A count of 2 is used up by the write and its retry. A further attempt within the same
    // request would succeed and show up in the write count below.
    emu_fail_writes("NxNMixer1940Alg2_00_00", 2, -EIO);
    EXPECT_EQ(dsp_update_routing(false), VL_ERR_FAILED);
    EXPECT_EQ(writes_of("NxNMixer1940Alg2_00_00"), 2u);
    emu_clear_faults();
    fresh();
    // The requested flags are the same as before and the pass is not forced. It still runs because
    // the failed one was not recorded as applied.
    EXPECT_EQ(dsp_update_routing(false), VL_OK);
    // Exactly one write shows that the cell was accepted at the first attempt, with no retry.
    EXPECT_EQ(writes_of("NxNMixer1940Alg2_00_00"), 1u);
    // The loopback mixer and the amplifier are written again too, not just the cell that failed.
    EXPECT_GT(writes_of("NxNMixer1940Alg4_00_00"), 0u);
    EXPECT_GT(writes_of("Headphone Playback Volume"), 0u);
    fresh();
    EXPECT_EQ(dsp_update_routing(false), VL_OK);
    EXPECT_TRUE(written().empty());
}

// The mixers are still written, but the pass fails and is not counted as applied.
TEST_F(RoutingTest, FailedSwitchIsLoggedThePassGoesOnAndFails)
{
    struct Case {
        Flags flags;
        const char *message;
    };
    // The flags choose which switch operation is attempted, and so which message is logged: mute
    // for loopback with the tone, amplifier route for loopback alone, tone route for the tone
    // alone, and output route for neither.
    for (const Case &c : {Case{{1, true, true, false}, "Failed to mute amplifier output switch"},
                          Case{{1, true, false, false}, "Failed to route signal to amplifier"},
                          Case{{1, false, true, false}, "Failed to route tone generator to DAC"},
                          Case{{1, false, false, false},
                               "Failed to route signal to amplifier output"}}) {
        SCOPED_TRACE(c.message);
        fresh();
        // Disabled and muted is a state none of the cases asks for. The targets are enabled and
        // muted, plain disabled, or enabled and unmuted, so storing a target despite the failed
        // write would change at least one of the two flags.
        dsp_state.switch_enabled[10] = false;
        dsp_state.switch_muted[10] = true;
        set_routing(c.flags);
        // Both mux inputs are made to fail, so the switch cannot succeed through either of them.
        emu_fail_writes("monomux1940ns1_0", 10, -EIO);
        emu_fail_writes("monomux1940ns1_1", 10, -EIO);
        EXPECT_EQ(dsp_update_routing(true), VL_ERR_FAILED);
        EXPECT_TRUE(dsp_state.routing_unsure);
        EXPECT_TRUE(logcap::contains(LOG_ERR, c.message));
        EXPECT_FALSE(dsp_state.switch_enabled[10]);
        EXPECT_TRUE(dsp_state.switch_muted[10]);
        // A switch failure does not end the pass, unlike a failed loopback mixer write: the
        // readback mixer is still written, although the result is an error.
        EXPECT_GT(writes_of("NxNMixer1940Alg2_00_00"), 0u);
        // Ten failures can outlast one case, so the remainder is dropped before the next case sets
        // its own.
        emu_clear_faults();
    }
}

// The null argument must be caught before any write, even where the other arguments are usable, so
// the write record is checked once after all the calls.
TEST_F(RoutingTest, InternalRoutinesRefuseNull)
{
    EXPECT_EQ(dsp_write_amp_gains(nullptr), VL_ERR_INVALID);
    EXPECT_EQ(dsp_apply_mixer_mode(nullptr), VL_ERR_INVALID);
    EXPECT_EQ(dsp_write_comp_eq_band(0, -1, 0, 0, nullptr, true), VL_ERR_INVALID);
    EXPECT_EQ(dsp_apply_mixer_output_gain(nullptr, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(dsp_apply_codec_output_gain(nullptr, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(dsp_apply_input_gain(nullptr, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(dsp_apply_comfort_noise(nullptr, false, 0.0), VL_ERR_INVALID);
    EXPECT_TRUE(written().empty());
}

using AmplifierTest = DspCore;

// One update picks a single source for the codec: loopback first, then the tone, then the
// amplifier gains. The volume step is the gain in dB plus 57, so -30 dB gives 27, and -10 and -20
// dB give 47 and 37. Loopback forces step 0 with the outputs off.
TEST_F(AmplifierTest, LoopbackOverridesToneOverridesGain)
{
    struct Case {
        const char *what;
        bool loopback;
        bool tone_enabled;
        bool tone_muted;
        std::vector<long> volume;
        std::vector<long> on;
    };
    // A muted tone keeps its volume step and only turns the switches off. The tone's mute counts
    // only while the tone is enabled: in the last case it is set, yet the outputs are on.
    const Case cases[] = {
        {"speaker loopback", true, true, false, {0, 0}, {0, 0}},
        {"tone", false, true, false, {27, 27}, {1, 1}},
        {"muted tone", false, true, true, {27, 27}, {0, 0}},
        {"amplifier gains", false, false, true, {47, 37}, {1, 1}},
    };
    dsp_state.init_done = true;
    // The two channels and the tone use different gains, so the volume read back shows which
    // source was chosen and that the channels are not swapped.
    dsp_state.amp_gain_db[0] = -10.0;
    dsp_state.amp_gain_db[1] = -20.0;
    dsp_state.tone.gain_db = -30.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dsp_state.routing.speaker_loopback = c.loopback;
        dsp_state.tone.enabled = c.tone_enabled;
        dsp_state.tone.muted = c.tone_muted;
        // This routine returns true for success, unlike the calls that return a vl_error.
        EXPECT_TRUE(dsp_update_amp_gain());
        EXPECT_EQ(values("Headphone Playback Volume"), c.volume);
        EXPECT_EQ(values("Lineout Playback Volume"), c.volume);
        EXPECT_EQ(values("Headphone Playback Switch"), c.on);
        EXPECT_EQ(values("Lineout Playback Switch"), c.on);
    }
}

TEST_F(AmplifierTest, LoopbackWritesTheAmplifierMutedAtTheBottom)
{
    dsp_state.init_done = true;
    // Step 60 (3 + 57) is far from the bottom, so both the drop to 0 and the return to the stored
    // gain are visible.
    dsp_state.amp_gain_db[0] = dsp_state.amp_gain_db[1] = 3.0;
    const vl_port none = vl_port_none(0);
    EXPECT_EQ(dsp_set_loopback_mode(&none, 1), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{0, 0}));
    EXPECT_EQ(values("Headphone Playback Switch"), (std::vector<long>{0, 0}));
    const std::vector<std::string> names = written();
    // The mixers are switched before the codec is written, so the order of the writes is checked
    // here, not just their final values.
    EXPECT_LT(index_of(names, "NxNMixer1940Alg4_00_02"),
              index_of(names, "Headphone Playback Volume"));

    EXPECT_EQ(dsp_set_loopback_mode(&none, 0), VL_OK);
    // Loopback overrides the amplifier gains without overwriting them, so switching it off brings
    // back 3 dB as step 60.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{60, 60}));
}

TEST_F(AmplifierTest, GainsAreOnlyRecordedBeforeInitDone)
{
    const vl_port out = output_port();
    // Before init_done the call succeeds and stores the gain for both channels, but the codec is
    // left alone.
    EXPECT_EQ(dsp_set_amp_gain(&out, -5.0), VL_OK);
    EXPECT_DOUBLE_EQ(dsp_state.amp_gain_db[0], -5.0);
    EXPECT_DOUBLE_EQ(dsp_state.amp_gain_db[1], -5.0);
    EXPECT_EQ(writes_of("Headphone Playback Volume"), 0u);

    dsp_state.init_done = true;
    EXPECT_EQ(dsp_set_amp_gain(&out, -6.0), VL_OK);
    // -6 dB + 57 = step 51.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{51, 51}));

    emu_fail_writes("Headphone Playback Volume", 10, -EIO);
    EXPECT_EQ(dsp_set_amp_gain(&out, -7.0), VL_ERR_FAILED);
    // The gain is stored before the codec write and is not rolled back, so after a failure the
    // state holds -7 dB although the call returned an error.
    EXPECT_DOUBLE_EQ(dsp_state.amp_gain_db[0], -7.0);
}

// On mono output the channel is ignored and both gains are set. On stereo output 0 or 1 selects
// one gain, and -1 selects both.
TEST_F(AmplifierTest, ChannelSelectsTheGainOnStereoOutputOnly)
{
    struct Case {
        bool stereo;
        int32_t channel;
        double expect[2];
    };
    for (const Case &c : {Case{false, 1, {4.0, 4.0}}, Case{true, 1, {0.0, 4.0}},
                          Case{true, 0, {4.0, 0.0}}, Case{true, -1, {4.0, 4.0}}}) {
        dsp_state.stereo_output = c.stereo;
        // Starting from 0 dB makes an untouched channel distinguishable from one that was set to 4
        // dB.
        dsp_state.amp_gain_db[0] = dsp_state.amp_gain_db[1] = 0.0;
        const vl_port port = output_port(c.channel);
        EXPECT_EQ(dsp_set_amp_gain(&port, 4.0), VL_OK);
        EXPECT_DOUBLE_EQ(dsp_state.amp_gain_db[0], c.expect[0]);
        EXPECT_DOUBLE_EQ(dsp_state.amp_gain_db[1], c.expect[1]);
    }
    EXPECT_EQ(dsp_set_amp_gain(nullptr, 4.0), VL_ERR_INVALID);
}

using MixerTest = DspCore;

// Reads the four cells of row 0 back from the DSP as linear amplitudes, in the same order as
// mixing_cells.
std::vector<double> mixing_row()
{
    std::vector<double> row;
    for (const char *name : mixing_cells)
        row.push_back(cell(name));
    return row;
}

// Covers which rows a request changes, which requests are refused, and what an empty request does.
// A refused request must leave both the cells and the stored gains as the last good one set them.
TEST_F(MixerTest, MixerModeRequests)
{
    const uint32_t both[] = {0, 1};
    const double gains[] = {0.0, -6.0};
    // Input 2 exists as a mixer column but belongs to the microphones, so a request naming it is
    // refused.
    const uint32_t loopback_input[] = {2};
    const vl_port whole = output_port();
    const vl_port ch0 = output_port(0);
    vl_port ch2 = output_port(1);
    // The port is built with a valid channel and then changed, because channel 2 is the
    // out-of-range value that must give VL_ERR_BAD_CHANNEL.
    ch2.channel = 2;

    EXPECT_EQ(dsp_set_mixer_mode(&ch0, both, gains, 2), VL_OK);
    EXPECT_NEAR(mixing_row()[0], 1.0, 1e-6);
    // -6 dB is an amplitude of about 0.501. The stored gain stays in dB and is checked separately,
    // indexed as gains[output][input].
    EXPECT_NEAR(mixing_row()[1], linear(-6.0), 1e-6);
    EXPECT_EQ(cell_word(mixing_cells[2]), 0u);
    EXPECT_DOUBLE_EQ(dsp_state.mixer.gains[0][1], -6.0);
    EXPECT_DOUBLE_EQ(dsp_state.mixer.gains[1][1], DSP_SILENCE_DB); // row 1 not covered

    fresh();
    EXPECT_EQ(dsp_set_mixer_mode(&whole, loopback_input, gains, 1), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_mixer_mode(&ch2, both, gains, 2), VL_ERR_BAD_CHANNEL);
    EXPECT_EQ(dsp_set_mixer_mode(nullptr, nullptr, nullptr, 0), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_mixer_mode(&whole, nullptr, gains, 2), VL_ERR_INVALID);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to set mixing since no channels or gains are "
                                          "supplied but number of channels is specified to '2'"));
    EXPECT_TRUE(written().empty());
    EXPECT_DOUBLE_EQ(dsp_state.mixer.gains[0][1], -6.0);

    // No inputs named: the covered rows fall silent.
    EXPECT_EQ(dsp_set_mixer_mode(&whole, nullptr, nullptr, 0), VL_OK);
    // The output is mono here, so a request for the whole port writes just the four cells of row
    // 0.
    EXPECT_EQ(written().size(), 4u);
    for (const char *name : mixing_cells)
        EXPECT_EQ(cell_word(name), 0u) << name;
    // Silence is stored as DSP_SILENCE_DB, while the cell itself gets an exact zero.
    EXPECT_DOUBLE_EQ(dsp_state.mixer.gains[0][0], DSP_SILENCE_DB);
}

// While mic loopback is on, it decides the cells, and mixer mode requests only update the stored
// gains. Switching it off writes those stored gains out.
TEST_F(MixerTest, MicLoopbackReplacesTheStoredGainsUntilSwitchedOff)
{
    const vl_port none = vl_port_none(0);
    const vl_port whole = output_port();
    EXPECT_EQ(dsp_set_mic_loopback_mode(&none, 1), VL_OK);
    // Mono output: both microphones into row 0 at half amplitude each; nothing for row 1.
    EXPECT_EQ(cell_word(mixing_cells[2]), 0x00400000u);
    // 0x00400000 is half of 0x00800000, or 0.5, so two full-scale microphones add up to 1.0 at
    // most.
    EXPECT_EQ(cell_word(mixing_cells[3]), 0x00400000u);
    EXPECT_EQ(cell_word(mixing_cells[0]), 0u);
    EXPECT_EQ(cell_word(mixing_cells[1]), 0u);

    const uint32_t input0[] = {0};
    const double gain0[] = {0.0};
    EXPECT_EQ(dsp_set_mixer_mode(&whole, input0, gain0, 1), VL_OK);
    // The request is accepted and remembered, but the cell stays at zero as long as loopback owns
    // the row.
    EXPECT_DOUBLE_EQ(dsp_state.mixer.gains[0][0], 0.0);
    EXPECT_EQ(cell_word(mixing_cells[0]), 0u);

    fresh();
    EXPECT_EQ(dsp_set_mic_loopback_mode(&none, 1), VL_OK); // unchanged: nothing written
    EXPECT_TRUE(written().empty());
    // The raw mode value is compared, so 2 after 1 counts as a change although both mean on.
    EXPECT_EQ(dsp_set_mic_loopback_mode(&none, 2), VL_OK); // 2 is not 1: rewritten
    EXPECT_EQ(written().size(), 4u);
    EXPECT_TRUE(dsp_state.mixer.mic_loopback);

    EXPECT_EQ(dsp_set_mic_loopback_mode(&none, 0), VL_OK);
    // The 0 dB stored while loopback was on now appears as unity, and the microphone column goes
    // silent.
    EXPECT_EQ(cell_word(mixing_cells[0]), 0x00800000u);
    EXPECT_EQ(cell_word(mixing_cells[2]), 0u);
}

using ToneTest = DspCore;

TEST_F(ToneTest, SwitchingOnRoutesTheToneAndFollowsItWithTheReadback)
{
    dsp_state.init_done = true;
    const vl_port out = output_port();
    EXPECT_EQ(dsp_set_tone_gen(&out, 1, 0, 1000, -20.0), VL_OK);
    EXPECT_EQ(cell_word("sin_lookupAlg19401ison"), 0x00800000u);
    // For 1000 Hz the increment is 1000 / 24000 of 2^23, which is 349525.33. The fraction is
    // dropped, leaving 349525, or 0x00055555.
    EXPECT_EQ(cell_word("sin_lookupAlg19401increment"), 0x00055555u);
    // The tone's own gain sets the amplifier: -20 dB + 57 = step 37.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{37, 37}));
    EXPECT_TRUE(dsp_state.routing.tone_generator);
    EXPECT_TRUE(dsp_state.routing_applied.tone_generator);
    // The tone moves the readback to column 00, and the level filter is set to mode 0 at the
    // tone's 1000 Hz.
    EXPECT_NEAR(cell(readback_cells[0]), linear(12.0), 1e-6);
    EXPECT_EQ(dsp_state.level_filter_applied.mode, 0u);
    EXPECT_EQ(dsp_state.level_filter_applied.frequency_hz, 1000);
    EXPECT_EQ(writes_of("Gain1940AlgNS8"), 1u);

    // Off: the generator is written muted whatever was asked; the peaking filter stays.
    fresh();
    EXPECT_EQ(dsp_set_tone_gen(&out, 0, 0, 1000, -20.0), VL_OK);
    EXPECT_EQ(cell_word("sin_lookupAlg19401ison"), 0u);
    // The mute argument was 0, so this flag comes from switching the tone off.
    EXPECT_TRUE(dsp_state.tone.muted);
    EXPECT_FALSE(dsp_state.routing.tone_generator);
    EXPECT_EQ(writes_of("RbLFilter"), 0u);
    EXPECT_EQ(dsp_state.level_filter.mode, 0u);
    // With the tone gone, the readback returns to the column that the unchanged routing mode
    // selects, here 02 for mode 1.
    EXPECT_NEAR(cell(readback_cells[2]), linear(12.0), 1e-6);
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(ToneTest, FailedAmplifierUndoesOnlyTheSwitchOn)
{
    dsp_state.init_done = true;
    // The generator is written before the amplifier, so this failure comes after the generator has
    // accepted the tone and forces the call to undo the switch-on.
    emu_fail_writes("Headphone Playback Volume", 10, -EIO);
    const vl_port out = output_port();
    EXPECT_EQ(dsp_set_tone_gen(&out, 1, 0, 440, -10.0), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to update amplifier gain for tone generator"));
    EXPECT_FALSE(dsp_state.tone.enabled);
    EXPECT_FALSE(dsp_state.routing.tone_generator);
    // Only the enable and the routing flag are undone; the requested frequency stays stored.
    EXPECT_EQ(dsp_state.tone.frequency_hz, 440);
}

// A tone that is already running stays on when the amplifier update fails, and its new gain is
// what the next amplifier update writes.
TEST_F(ToneTest, FailedAmplifierKeepsARunningToneWithItsNewGain)
{
    dsp_state.init_done = true;
    const vl_port out = output_port();
    ASSERT_EQ(dsp_set_tone_gen(&out, 1, 0, 1000, -20.0), VL_OK);
    // The two failures cover the write and its retry for this call alone.
    emu_fail_writes("Headphone Playback Volume", 2, -EIO);
    EXPECT_EQ(dsp_set_tone_gen(&out, 1, 0, 440, -10.0), VL_ERR_FAILED);
    EXPECT_TRUE(dsp_state.tone.enabled);
    EXPECT_TRUE(dsp_state.routing.tone_generator);
    // The new gain is kept although the codec did not take it, so the state is ahead of the
    // hardware until the next update.
    EXPECT_DOUBLE_EQ(dsp_state.tone.gain_db, -10.0);

    emu_clear_faults();
    EXPECT_TRUE(dsp_update_amp_gain());
    // -10 dB + 57 = step 47, so this update wrote the new gain and not the old one, which would
    // give 37.
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{47, 47}));
}

// The generator write comes before any tone state is stored. When it fails, the frequency is still
// 0, whereas an amplifier failure leaves 440 behind.
TEST_F(ToneTest, FailedGeneratorWriteChangesNothing)
{
    emu_fail_writes("sin_lookupAlg19401ison", 10, -EIO);
    const vl_port out = output_port();
    EXPECT_NE(dsp_set_tone_gen(&out, 1, 0, 440, -10.0), VL_OK);
    EXPECT_FALSE(dsp_state.tone.enabled);
    EXPECT_EQ(dsp_state.tone.frequency_hz, 0);
    EXPECT_FALSE(dsp_state.routing.tone_generator);
}

} // namespace
} // namespace dsptest
