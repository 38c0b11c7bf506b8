// SPDX-License-Identifier: MIT
// Port gains: the per-port table, the connection types, and the four ways a gain is applied.
#include <cstdlib>

#include "dsp_fixture.h"

namespace dsptest {
namespace {

constexpr const char *master = "Gain1940AlgNS6";
constexpr const char *input_blocks[3] = {"Gain1940AlgNS8", "Gain1940AlgNS10", "Gain1940AlgNS12"};

using PortGainTest = DspCore;

TEST_F(PortGainTest, OutputGainIsStoredUnderTypeOneAndLimited)
{
    struct Case {
        double ref_db;
        double gain_db;
        int32_t muted;
        double written_db; // -144 means the 0 word
        const char *warning;
    };
    const Case cases[] = {
        {0.0, -6.0, 0, -6.0, nullptr},
        {-3.0, -6.0, 0, -9.0, nullptr},
        {0.0, 30.0, 0, 24.0, "Limiting output gain to '24.00' dB (original '30.00' dB)"},
        {-3.0, -6.0, 1, -144.0, "Limiting output gain to '-144.00' dB (original '-147.00' dB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gain_db);
        fresh();
        dsp_state.bg_noise_ref_db[1] = c.ref_db;
        dsp_state.port_gains[1][1][0] = {};
        const vl_port port = output_port();
        EXPECT_EQ(dsp_set_mixer_output_gain(&port, &c.gain_db, &c.muted), VL_OK);
        EXPECT_EQ(writes_of(master), 1u);
        if (c.written_db <= DSP_SILENCE_DB) {
            EXPECT_EQ(cell_word(master), 0u);
        } else {
            EXPECT_NEAR(cell(master), linear(c.written_db), 1e-6);
        }
        EXPECT_DOUBLE_EQ(dsp_state.port_gains[1][1][0].gain_db, c.gain_db);
        EXPECT_EQ(dsp_state.port_gains[1][1][0].muted, c.muted != 0);
        EXPECT_DOUBLE_EQ(dsp_state.port_gains[1][1][1].gain_db, c.gain_db);
        if (c.warning != nullptr) {
            EXPECT_TRUE(logcap::contains(LOG_WARNING, c.warning));
        } else {
            EXPECT_EQ(logcap_count(), 0u);
        }
    }
}

TEST_F(PortGainTest, BadPortsAreRefusedAndStoreNothing)
{
    const double gain = 5.0;
    vl_port no_device = vl_port_none(0);
    vl_port channel_two = output_port(1);
    channel_two.channel = 2;
    vl_port odd_direction = input_port(0);
    odd_direction.direction = 7;
    struct Case {
        const vl_port *port;
        const char *warning;
    };
    for (const Case &c : {Case{&no_device, "No input/output specified for updating gains"},
                          Case{&channel_two, "Ignoring call for channel index '2'"},
                          Case{&odd_direction, "No input/output specified for updating gains"},
                          Case{nullptr, nullptr}}) {
        logcap_clear();
        EXPECT_EQ(dsp_set_mixer_output_gain(c.port, &gain, nullptr), VL_ERR_INVALID);
        EXPECT_EQ(dsp_update_input_gain_reference(c.port, &gain, nullptr), VL_ERR_INVALID);
        if (c.warning != nullptr) {
            EXPECT_EQ(logcap::count_of(LOG_WARNING, c.warning), 2u);
        }
    }
    EXPECT_EQ(dsp_set_codec_output_gain(nullptr, &gain, nullptr), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_bg_noise_ref(nullptr, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(dsp_set_port_gain(&no_device, &gain, nullptr, nullptr), VL_ERR_INVALID);
    for (auto &dir : dsp_state.port_gains)
        for (auto &type : dir)
            for (auto &entry : type)
                EXPECT_DOUBLE_EQ(entry.gain_db, 0.0);
    EXPECT_TRUE(written().empty());
}

struct Calls {
    std::vector<int32_t> channels;
    std::vector<double> gains;
    std::vector<bool> muted;
    vl_error result[2];
};
Calls g_calls;

vl_error recording_callback(const vl_port *port, bool muted, double gain_db)
{
    const int32_t channel = vl_port_get_channel(port);
    g_calls.channels.push_back(channel);
    g_calls.gains.push_back(gain_db);
    g_calls.muted.push_back(muted);
    return g_calls.result[channel];
}

// The whole device is channel 0 then channel 1; channel 1's error wins over channel 0's.
TEST_F(PortGainTest, WholeDeviceIsTwoChannels)
{
    struct Case {
        vl_error ch0;
        vl_error ch1;
        vl_error result;
    };
    for (const Case &c : {Case{VL_OK, VL_OK, VL_OK}, Case{VL_OK, VL_ERR_INVALID, VL_ERR_INVALID},
                          Case{VL_ERR_FAILED, VL_OK, VL_ERR_FAILED},
                          Case{VL_ERR_FAILED, VL_ERR_NOT_SUPPORTED, VL_ERR_NOT_SUPPORTED}}) {
        g_calls = {{}, {}, {}, {c.ch0, c.ch1}};
        const double gain = -2.5;
        const vl_port port = output_port();
        EXPECT_EQ(dsp_set_port_gain(&port, &gain, nullptr, recording_callback), c.result);
        EXPECT_EQ(g_calls.channels, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(g_calls.gains, (std::vector<double>{-2.5, -2.5}));
    }
    // A muted entry arrives as silence, with its stored gain kept.
    g_calls = {{}, {}, {}, {VL_OK, VL_OK}};
    const int32_t muted = 1;
    const vl_port ch1 = output_port(1);
    EXPECT_EQ(dsp_set_port_gain(&ch1, nullptr, &muted, recording_callback), VL_OK);
    EXPECT_EQ(g_calls.channels, (std::vector<int32_t>{1}));
    EXPECT_EQ(g_calls.gains, (std::vector<double>{DSP_SILENCE_DB}));
    EXPECT_EQ(g_calls.muted, (std::vector<bool>{true}));
    EXPECT_DOUBLE_EQ(dsp_state.port_gains[1][1][1].gain_db, -2.5);
}

// A setting for an input that is not in use waits in the table until that input is active.
TEST_F(PortGainTest, InactiveInputTypeIsStoredAndAppliedLater)
{
    const int32_t muted = 1;
    const vl_port external = input_port(-1, 2);
    EXPECT_EQ(dsp_update_input_gain_reference(&external, nullptr, &muted), VL_OK);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(dsp_state.port_gains[0][2][0].muted);
    EXPECT_TRUE(dsp_state.port_gains[0][2][1].muted);
    EXPECT_FALSE(dsp_state.port_gains[0][0][0].muted);

    dsp_state.input_type = 2;
    EXPECT_EQ(dsp_update_input_gain_reference(&external, nullptr, nullptr), VL_OK);
    // Written once, for channel 0: the first block takes the whole -144 dB.
    for (const char *block : input_blocks)
        EXPECT_EQ(writes_of(block), 1u) << block;
    EXPECT_EQ(cell_word(input_blocks[0]), 0u);
    EXPECT_DOUBLE_EQ(cell(input_blocks[1]), 1.0);
}

TEST_F(PortGainTest, UnknownInputTypeIsStoredForAllTypesAndAppliedAtOnce)
{
    const int32_t muted = 1;
    const vl_port port = input_port(0, 9);
    EXPECT_EQ(dsp_set_port_gain(&port, nullptr, &muted, dsp_apply_input_gain), VL_OK);
    for (size_t type = 0; type < DSP_CONNECTION_TYPES; ++type) {
        EXPECT_TRUE(dsp_state.port_gains[0][type][0].muted) << type;
        EXPECT_FALSE(dsp_state.port_gains[0][type][1].muted) << type;
    }
    EXPECT_EQ(writes_of(input_blocks[0]), 1u);
    EXPECT_EQ(cell_word(input_blocks[0]), 0u);
}

// Type 5 is the last known connection type: it keeps its own entry like every known type.
TEST_F(PortGainTest, LastKnownInputTypeStoresOnlyItsOwnEntry)
{
    const double gain = 7.0;
    const vl_port port = input_port(0, 5);
    EXPECT_EQ(dsp_set_port_gain(&port, &gain, nullptr, dsp_apply_input_gain), VL_OK);
    for (size_t type = 0; type < DSP_CONNECTION_TYPES; ++type)
        EXPECT_DOUBLE_EQ(dsp_state.port_gains[0][type][0].gain_db, type == 5 ? 7.0 : 0.0) << type;
    EXPECT_TRUE(written().empty()); // type 5 is not the input in use
}

// An unmute whose first input block cannot be written leaves that block at the mute word, in
// series with the others: the gain is not in force, and the result says so.
TEST_F(PortGainTest, UnmuteThatLeavesABlockMutedFails)
{
    const vl_port in = input_port();
    const int32_t muted = 1;
    const int32_t unmuted = 0;
    ASSERT_EQ(dsp_update_input_gain_reference(&in, nullptr, &muted), VL_OK);
    ASSERT_EQ(cell_word(input_blocks[0]), 0u);

    fresh();
    emu_fail_writes(input_blocks[0], 2, -EIO);
    EXPECT_EQ(dsp_update_input_gain_reference(&in, nullptr, &unmuted), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to write input gain block #0"));
    EXPECT_EQ(cell_word(input_blocks[0]), 0u);

    // Muting again while the block still fails: it already holds the mute, which is in force.
    fresh();
    emu_fail_writes(input_blocks[0], 2, -EIO);
    EXPECT_EQ(dsp_update_input_gain_reference(&in, nullptr, &muted), VL_OK);

    // With the block back, the unmute is in force.
    fresh();
    EXPECT_EQ(dsp_update_input_gain_reference(&in, nullptr, &unmuted), VL_OK);
    for (const char *block : input_blocks)
        EXPECT_EQ(cell_word(block), 0x00800000u) << block;
}

// Two-way communication re-applies the input gain while its old state is still stored: the gain
// follows the new state only from the next re-application on.
TEST_F(PortGainTest, TwoWayCommunicationReappliesTheGainBeforeStoringItsState)
{
    dsp_state.routing.tone_generator = true;
    ASSERT_EQ(emu_set_enum_item("Input Select", "ADC"), 0); // analogue: gain only with two-way
    const vl_port in = input_port();
    const double gain = 30.0;
    ASSERT_EQ(dsp_update_input_gain_reference(&in, &gain, nullptr), VL_OK);
    ASSERT_DOUBLE_EQ(cell(input_blocks[0]), 1.0);

    fresh();
    EXPECT_EQ(dsp_set_two_way_communication_status(&in, true), VL_OK);
    EXPECT_TRUE(dsp_state.two_way_communication);
    EXPECT_EQ(writes_of(input_blocks[0]), 1u);
    EXPECT_DOUBLE_EQ(cell(input_blocks[0]), 1.0); // written with two-way still off
    EXPECT_EQ(dsp_update_input_gain_reference(&in, nullptr, nullptr), VL_OK);
    EXPECT_NEAR(cell(input_blocks[0]), linear(24.0), 1e-6);

    fresh();
    EXPECT_EQ(dsp_set_two_way_communication_status(&in, false), VL_OK);
    EXPECT_FALSE(dsp_state.two_way_communication);
    EXPECT_NEAR(cell(input_blocks[0]), linear(24.0), 1e-6); // written with two-way still on
}

// An external input named by one channel is widened to the whole device, so both channels'
// entries take the setting.
TEST_F(PortGainTest, ExternalInputChannelIsWidenedToTheDevice)
{
    const double gain = 12.0;
    const vl_port port = input_port(1, 4);
    EXPECT_EQ(dsp_update_input_gain_reference(&port, &gain, nullptr), VL_OK);
    EXPECT_DOUBLE_EQ(dsp_state.port_gains[0][4][0].gain_db, 12.0);
    EXPECT_DOUBLE_EQ(dsp_state.port_gains[0][4][1].gain_db, 12.0);

    const vl_port builtin = input_port(1, 3);
    EXPECT_EQ(dsp_update_input_gain_reference(&builtin, &gain, nullptr), VL_OK);
    EXPECT_DOUBLE_EQ(dsp_state.port_gains[0][3][0].gain_db, 0.0);
    EXPECT_DOUBLE_EQ(dsp_state.port_gains[0][3][1].gain_db, 12.0);
}

TEST_F(PortGainTest, InputGainFollowsTheToneGenerator)
{
    struct Case {
        bool tone;
        bool two_way;
        bool digital;
        double gain_db;
        int32_t muted;
        double blocks_db[3];
        const char *info;
    };
    const Case cases[] = {
        {false, true, true, 30.0, 0, {0.0, 0.0, 0.0}, nullptr},
        {false, false, false, 30.0, 1, {-144.0, 0.0, 0.0}, nullptr},
        {true, false, false, 30.0, 0, {0.0, 0.0, 0.0}, nullptr}, // analogue, no two-way talk
        {true, false, true, 30.0, 0, {24.0, 6.0, 0.0}, nullptr},
        {true, true, false, 30.0, 0, {24.0, 6.0, 0.0}, nullptr},
        {true, true, false, -50.0, 1, {-144.0, 0.0, 0.0}, nullptr},
        {true, true, false, 80.0, 0, {24.0, 24.0, 24.0},
         "Limiting input gain to '72.00' dB (original '80.00' dB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gain_db);
        fresh();
        dsp_state.routing.tone_generator = c.tone;
        dsp_state.two_way_communication = c.two_way;
        ASSERT_EQ(emu_set_enum_item("Input Select", c.digital ? "DMIC" : "ADC"), 0);
        const vl_port port = input_port();
        EXPECT_EQ(dsp_update_input_gain_reference(&port, &c.gain_db, &c.muted), VL_OK);
        for (size_t k = 0; k < 3; ++k) {
            if (c.blocks_db[k] <= DSP_SILENCE_DB) {
                EXPECT_EQ(cell_word(input_blocks[k]), 0u) << k;
            } else {
                EXPECT_NEAR(cell(input_blocks[k]), linear(c.blocks_db[k]), 1e-6) << k;
            }
        }
        if (c.info != nullptr) {
            EXPECT_TRUE(logcap::contains(LOG_INFO, c.info));
        }
    }
}

TEST_F(PortGainTest, CodecOutputGainIsLimitedSilentlyAndLogged)
{
    struct Case {
        double gain_db;
        int32_t muted;
        long volume;
        long on;
        const char *text;
    };
    for (const Case &c : {Case{10.0, 0, 63, 1, "6.00' dB and 'not muted'"},
                          Case{-80.0, 1, 0, 0, "-57.00' dB and 'muted'"},
                          Case{-3.4, 0, 54, 1, "-3.40' dB and 'not muted'"}}) {
        SCOPED_TRACE(c.gain_db);
        fresh();
        const vl_port port = output_port(0);
        EXPECT_EQ(dsp_set_codec_output_gain(&port, &c.gain_db, &c.muted), VL_OK);
        EXPECT_EQ(values("Headphone Playback Volume")[0], c.volume);
        EXPECT_EQ(values("Lineout Playback Volume")[0], c.volume);
        EXPECT_EQ(values("Headphone Playback Switch")[0], c.on);
        char *text = vl_strport(&port);
        ASSERT_NE(text, nullptr);
        const std::string line = std::string("Setting fallback gain to '") + c.text + " " + text;
        std::free(text);
        EXPECT_TRUE(logcap::contains(LOG_INFO, line)) << line;
        EXPECT_EQ(logcap_count(), 1u); // no limiting warning
    }
}

TEST_F(PortGainTest, BackgroundNoiseReference)
{
    const vl_port out = output_port();
    const double gain = -10.0;
    EXPECT_EQ(dsp_set_mixer_output_gain(&out, &gain, nullptr), VL_OK);
    fresh();

    // Before init-done only stored.
    EXPECT_EQ(dsp_set_bg_noise_ref(&out, -6.0), VL_OK);
    EXPECT_DOUBLE_EQ(dsp_state.bg_noise_ref_db[1], -6.0);
    EXPECT_TRUE(written().empty());

    // Afterwards the stored output gain is re-applied with the reference added.
    dsp_state.init_done = true;
    EXPECT_EQ(dsp_set_bg_noise_ref(&out, -6.0), VL_OK);
    EXPECT_NEAR(cell(master), linear(-16.0), 1e-6);

    // On the input side it sets the comfort noise, at most 1.0 linear after the writer's sqrt(3).
    struct Case {
        double ref_db;
        double written_linear;
    };
    for (const Case &c : {Case{0.0, 1.0}, Case{-20.0, linear(-20.0) * std::sqrt(3.0)},
                          Case{-200.0, 0.0}}) {
        SCOPED_TRACE(c.ref_db);
        fresh();
        const vl_port in = input_port();
        EXPECT_EQ(dsp_set_bg_noise_ref(&in, c.ref_db), VL_OK);
        EXPECT_DOUBLE_EQ(dsp_state.bg_noise_ref_db[0], c.ref_db);
        EXPECT_EQ(writes_of("Gain1940AlgNS5"), 1u);
        EXPECT_NEAR(cell("Gain1940AlgNS5"), c.written_linear, 1e-6);
    }
}

} // namespace
} // namespace dsptest
