// SPDX-License-Identifier: MIT
// EQ management: block routing, switch recording, the compensation EQ store and the
// pop-suppressed dynamic EQ write.
#include <iterator>

#include "dsp_fixture.h"
#include "facts/facts.h"

namespace dsptest {
namespace {

constexpr const auto &dynamic_banks = vc7e::dynamic_eq_banks;
// Microphone compensation bands 0 to 4 are the first of each side's bank.
constexpr const auto &mic_left = vc7e::mic_eq_left;
constexpr const auto &mic_right = vc7e::mic_eq_right;

using EqTest = DspCore;

// The signal chain's record of the dynamic EQ has room for the parameter map's banks, no more,
// no fewer.
TEST_F(EqTest, DynamicEqRecordMatchesTheBanks)
{
    EXPECT_EQ(std::size(dsp_state.dynamic_eq), vc7e::dynamic_eq_banks.size());
    EXPECT_EQ(std::size(dsp_state.dynamic_eq[0]), vc7e::dynamic_eq_bands);
}

TEST_F(EqTest, BlocksReachTheirBanksAndRecordTheirSwitch)
{
    struct Case {
        const char *what;
        vl_port port;
        uint32_t block;
        size_t band;
        std::vector<std::string> cells;
        int sw;
    };
    const Case cases[] = {
        {"speaker compensation", output_port(), EQ_BLOCK_COMPENSATION, 0, {"SpEQDBand1"}, 0},
        {"speaker AUX after the compensation bands", output_port(), EQ_BLOCK_AUX, 0,
         {"SpEQDBand2"}, 1},
        {"microphone AUX", input_port(), EQ_BLOCK_AUX, 0, {"MicEQDLBand2", "MicEQDRBand2"}, 7},
        {"microphone AUX, right channel", input_port(1), EQ_BLOCK_AUX, 1, {"MicEQRBand3"}, 7},
        {"preset", output_port(), EQ_BLOCK_PRESET, 1, {"PresetEQBand2"}, 2},
        {"protection", output_port(), EQ_BLOCK_PROTECTION, 1, {"SpProtectFilterD2"}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bypassed : {true, false}) {
            fresh();
            dsp_state.switch_enabled[c.sw] = false;
            dsp_state.switch_muted[c.sw] = true;
            const iir_coeffs coeffs = bypassed ? bypass() : peak();
            EXPECT_EQ(dsp_set_iir_band(&c.port, c.block, 0, c.band, &coeffs), VL_OK);
            EXPECT_EQ(written(), c.cells);
            // Only a real filter switches its block on; a bypass biquad leaves the flags.
            EXPECT_EQ(dsp_state.switch_enabled[c.sw], !bypassed);
            EXPECT_EQ(dsp_state.switch_muted[c.sw], bypassed);
        }
    }
}

TEST_F(EqTest, NearBypassCountsAsBypass)
{
    const iir_coeffs near{1.00009, 0.00009, -0.00009, 0.0, 0.00009};
    const iir_coeffs off{1.0002, 0.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(dsp_is_bypass(&near));
    EXPECT_FALSE(dsp_is_bypass(&off));
    EXPECT_FALSE(dsp_is_bypass(nullptr));
}

TEST_F(EqTest, RefusedRequestsChangeNothing)
{
    const iir_coeffs coeffs = peak();
    const vl_port out = output_port();
    const vl_port none = vl_port_none(0);
    const iir_coeffs before = dsp_state.dynamic_eq[2][10];
    struct Case {
        const char *what;
        const vl_port *port;
        uint32_t block;
        size_t bank;
        size_t band;
        const iir_coeffs *coeffs;
        vl_error result;
        const char *warning;
    };
    const Case cases[] = {
        {"block 3", &out, 3, 0, 0, &coeffs, VL_ERR_INVALID,
         "Failed to set IIR filter to block which doesn't exist (block index: '3')"},
        {"block 7", &out, 7, 0, 0, &coeffs, VL_ERR_INVALID,
         "Failed to set IIR filter to block which doesn't exist (block index: '7')"},
        {"no coefficients", &out, EQ_BLOCK_PRESET, 0, 3, nullptr, VL_ERR_INVALID,
         "Coefficients are NULL for band '3'"},
        {"no port", nullptr, EQ_BLOCK_PRESET, 0, 0, &coeffs, VL_ERR_INVALID, nullptr},
        {"compensation without a device", &none, EQ_BLOCK_COMPENSATION, 0, 0, &coeffs,
         VL_ERR_BAD_PORT, nullptr},
        {"AUX without a device", &none, EQ_BLOCK_AUX, 0, 0, &coeffs, VL_ERR_BAD_PORT, nullptr},
        {"dynamic bank 3", &out, EQ_BLOCK_DYNAMIC, 3, 0, &coeffs, VL_ERR_INVALID, nullptr},
        {"dynamic band 11", &out, EQ_BLOCK_DYNAMIC, 2, 11, &coeffs, VL_ERR_INVALID, nullptr},
        {"dynamic huge band", &out, EQ_BLOCK_DYNAMIC, 0, SIZE_MAX, &coeffs, VL_ERR_INVALID,
         nullptr},
        {"AUX band that would wrap onto a real band", &out, EQ_BLOCK_AUX, 0, SIZE_MAX - 2,
         &coeffs, VL_ERR_INVALID, nullptr},
        {"crossover (no cells here)", &out, EQ_BLOCK_CROSSOVER, 0, 0, &coeffs, VL_ERR_INVALID,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logcap_clear();
        EXPECT_EQ(dsp_set_iir_band(c.port, c.block, c.bank, c.band, c.coeffs), c.result);
        if (c.warning != nullptr) {
            EXPECT_TRUE(logcap::contains(LOG_WARNING, c.warning));
        }
    }
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_CROSSOVER]);
    EXPECT_EQ(dsp_state.dynamic_eq[2][10].b0, before.b0);
    EXPECT_EQ(dsp_state.dynamic_eq[0][0].b0, before.b0);
}

TEST_F(EqTest, CompensationStoreAcrossInputTypes)
{
    const iir_coeffs coeffs = peak();
    const vl_port whole = input_port();
    const vl_port right = input_port(1);

    // Built-in microphones in use: only the store changes.
    EXPECT_EQ(dsp_set_iir_band(&whole, EQ_BLOCK_COMPENSATION, 0, 2, &coeffs), VL_OK);
    EXPECT_EQ(dsp_set_iir_band(&right, EQ_BLOCK_COMPENSATION, 0, 4, &coeffs), VL_OK);
    EXPECT_TRUE(written().empty());
    ASSERT_NE(dsp_state.eq_list, nullptr);
    EXPECT_EQ(cu_list_size(dsp_state.eq_list), 10u);
    const auto stored = [](const char *key) {
        void *value = nullptr;
        EXPECT_TRUE(cu_list_get_key(dsp_state.eq_list, key, &value)) << key;
        return value != nullptr && !dsp_is_bypass(static_cast<const iir_coeffs *>(value));
    };
    EXPECT_TRUE(stored("02"));
    EXPECT_TRUE(stored("12"));
    EXPECT_FALSE(stored("04"));
    EXPECT_TRUE(stored("14"));
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_MIC_EQ]);

    // An external input: every band of both channels is written from the store.
    fresh();
    EXPECT_EQ(dsp_notify_input_type(2), VL_OK);
    EXPECT_EQ(dsp_state.input_type, 2u);
    EXPECT_EQ(written().size(), 10u);
    for (size_t band = 0; band < vc7e::eq_compensation_bands; ++band) {
        EXPECT_EQ(writes_of(mic_left[band]), 1u) << band;
        EXPECT_EQ(writes_of(mic_right[band]), 1u) << band;
    }
    EXPECT_NEAR(cell(mic_left[2]), coeffs.b0, 1e-6);
    EXPECT_NEAR(cell(mic_right[4]), coeffs.b0, 1e-6);
    EXPECT_NEAR(cell(mic_left[4]), 1.0, 1e-6);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_MIC_EQ]);

    // While it is in use, a request is written at once and stored.
    const iir_coeffs other{0.5, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(dsp_set_iir_band(&whole, EQ_BLOCK_COMPENSATION, 0, 0, &other), VL_OK);
    EXPECT_NEAR(cell(mic_left[0]), 0.5, 1e-6);
    EXPECT_NEAR(cell(mic_right[0]), 0.5, 1e-6);

    // Back to the built-in microphones: bypass everywhere, the store keeps its contents.
    fresh();
    EXPECT_EQ(dsp_notify_input_type(3), VL_OK);
    EXPECT_EQ(written().size(), 10u);
    EXPECT_NEAR(cell(mic_left[2]), 1.0, 1e-6);
    EXPECT_NEAR(cell(mic_left[0]), 1.0, 1e-6);
    EXPECT_TRUE(stored("02"));
    EXPECT_TRUE(stored("00"));

    fresh();
    EXPECT_EQ(dsp_notify_input_type(5), VL_OK);
    EXPECT_NEAR(cell(mic_right[0]), 0.5, 1e-6);
    EXPECT_EQ(logcap_count(), 0u);
}

// The type changes (it is which input is in use) but the request fails; the next notification
// of the type writes the refused band.
TEST_F(EqTest, FailedBandWriteFailsTheTypeChangeWhichStillChanges)
{
    emu_fail_writes("MicEQLBand6", 10, -EIO);
    EXPECT_EQ(dsp_notify_input_type(1), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write filter '2' for external input"));
    EXPECT_EQ(dsp_state.input_type, 1u);
    EXPECT_EQ(writes_of(mic_right[2]), 1u); // each channel is its own write
    EXPECT_EQ(writes_of(mic_left[3]), 1u);
    emu_clear_faults();
    fresh();
    EXPECT_EQ(dsp_notify_input_type(1), VL_OK);
    EXPECT_EQ(writes_of("MicEQLBand6"), 1u);
}

// Only the last biquad of the set writes the three banks, with the output muted around them.
TEST_F(EqTest, DynamicEqIsWrittenWithPopSuppression)
{
    const vl_port out = output_port();
    const iir_coeffs coeffs = peak();
    const iir_coeffs flat = bypass();
    dsp_state.init_done = true;
    dsp_state.amp_gain_db[0] = dsp_state.amp_gain_db[1] = -3.0;

    EXPECT_EQ(dsp_set_iir_band(&out, EQ_BLOCK_DYNAMIC, 1, 4, &coeffs), VL_OK);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(dsp_state.dynamic_eq[1][4].b0, coeffs.b0);
    EXPECT_EQ(cu_clock_wait_count(), 0u);

    EXPECT_EQ(dsp_set_iir_band(&out, EQ_BLOCK_DYNAMIC, 2, 10, &flat), VL_OK);
    // The codec writes both volume and both switch controls for each of its two channels.
    const std::vector<std::string> amp{"Headphone Playback Volume", "Lineout Playback Volume",
                                       "Headphone Playback Switch", "Lineout Playback Switch"};
    std::vector<std::string> expect;
    for (int round = 0; round < 2; ++round)
        expect.insert(expect.end(), amp.begin(), amp.end());
    expect.insert(expect.end(), dynamic_banks.begin(), dynamic_banks.end());
    for (int round = 0; round < 2; ++round)
        expect.insert(expect.end(), amp.begin(), amp.end());
    EXPECT_EQ(written(), expect);
    EXPECT_EQ(cu_clock_wait_count(), 1u);
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_DYNAMIC_EQ]);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{54, 54}));
    EXPECT_EQ(values("Headphone Playback Switch"), (std::vector<long>{1, 1}));
}

TEST_F(EqTest, DynamicEqBeforeInitDoneStaysMuted)
{
    const vl_port out = output_port();
    const iir_coeffs flat = bypass();
    EXPECT_EQ(dsp_set_iir_band(&out, EQ_BLOCK_DYNAMIC, 2, 10, &flat), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{0, 0}));
    EXPECT_EQ(values("Headphone Playback Switch"), (std::vector<long>{0, 0}));
    const std::vector<std::string> names = written();
    EXPECT_EQ(names.back(), dynamic_banks[2]); // no un-mute
    // All biquads bypass: the switch flag is left as it was.
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_DYNAMIC_EQ]);
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
}

TEST_F(EqTest, DynamicEqFailuresAreLoggedAndTheRestGoesOn)
{
    dsp_state.init_done = true;
    emu_fail_writes("Headphone Playback Volume", 2, -EIO);
    emu_fail_writes(dynamic_banks[1], 10, -EIO);
    EXPECT_EQ(dsp_write_dynamic_eq(), VL_ERR_FAILED);
    EXPECT_TRUE(
        logcap::contains(LOG_WARNING, "Failed to mute before applying EQ, audio might distort"));
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write dynamic EQ filter bank 1"));
    EXPECT_EQ(writes_of(dynamic_banks[0]), 1u);
    EXPECT_EQ(writes_of(dynamic_banks[2]), 1u);
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
    // Un-muted all the same.
    EXPECT_EQ(values("Headphone Playback Switch"), (std::vector<long>{1, 1}));
}

// The codec keeps the mute before init-done and the un-mute after it: a refusal of the one it
// keeps fails the write; a refused mute that the un-mute makes good does not. The Dynamic EQ
// switch is recorded only when the codec holds all three banks.
TEST_F(EqTest, DynamicEqAnswersForWhatTheCodecKeeps)
{
    const struct {
        const char *what;
        bool init_done;
        const char *cell;
        unsigned int faults;
        vl_error result;
        bool recorded;
    } cases[] = {
        {"mute refused before init-done", false, "Lineout Playback Volume", 2, VL_ERR_FAILED, true},
        {"mute refused, un-mute made good", true, "Lineout Playback Volume", 2, VL_OK, true},
        {"mute and un-mute refused", true, "Lineout Playback Volume", 4, VL_ERR_FAILED, true},
        {"bank refused", true, dynamic_banks[1], 2, VL_ERR_FAILED, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        dsp_state.init_done = c.init_done;
        dsp_state.switch_enabled[DSP_SWITCH_DYNAMIC_EQ] = false;
        dsp_state.dynamic_eq[0][0] = iir_coeffs{1.02, -1.9, 0.9, -1.9, 0.92};
        emu_fail_writes(c.cell, c.faults, -EIO);
        EXPECT_EQ(dsp_write_dynamic_eq(), c.result);
        EXPECT_EQ(dsp_state.switch_enabled[DSP_SWITCH_DYNAMIC_EQ], c.recorded);
        emu_clear_faults();
    }
}

TEST_F(EqTest, StoreCreationFillsBypassForEveryChannelAndBand)
{
    cu_list *list = dsp_create_eq_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, dsp_state.eq_list);
    EXPECT_EQ(cu_list_size(list), 2 * dsp_def_get_mic_comp_eq_bands());
    for (const char *key : {"00", "10", "04", "14"}) {
        void *value = nullptr;
        ASSERT_TRUE(cu_list_get_key(list, key, &value)) << key;
        EXPECT_TRUE(dsp_is_bypass(static_cast<const iir_coeffs *>(value)));
    }
}

} // namespace
} // namespace dsptest
