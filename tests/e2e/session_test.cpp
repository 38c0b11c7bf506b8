// SPDX-License-Identifier: MIT
// A whole framework session on the emulated codec through the dlopen'd plug-in: start, gains,
// an enhancement from the shipped configuration, every EQ block, the dynamic EQ, tone, loopback,
// levels of every kind and the debug dump.
#include "facts/facts.h"
#include "plugin_host.h"

#include "vantrel_c7e/config.h"

namespace e2e {
namespace {

iir_coeffs biquad(int seed)
{
    // Distinct, non-bypass, stable coefficients for each request.
    const double s = 0.001 * seed;
    return {0.9 + s, -1.7 + s, 0.8 - s, -1.6 + s, 0.7 - s};
}

class FullSession : public Session {
protected:
    void start()
    {
        out = host.table(p.output);
        in = host.table(p.input);
        none = host.table(p.none);
        out_left = host.table(p.output_left);
        in_left = host.table(p.input_left);
        in_right = host.table(p.input_right);
        ASSERT_EQ(out.init(p.output, card()), VL_OK);
        out.init_complete(p.output);
        emu_journal_clear();
        logcap_clear();
        cu_clock_reset_counters();
    }

    vl_vtable out{}, in{}, none{}, out_left{}, in_left{}, in_right{};
};

TEST_F(FullSession, StartPutsCodecInDspModeAndUnmutesOnInitDone)
{
    vl_vtable t = host.table(p.output);
    ASSERT_EQ(t.init(p.output, card()), VL_OK);
    EXPECT_TRUE(logcap::contains(LOG_INFO, "Initializing library c7e, version C7E00D"));
    char item[EMU_ITEM_NAME_MAX] = {};
    ASSERT_EQ(card_enum_item("DAC Playback Mux", item, sizeof item), 0);
    EXPECT_STREQ(item, "DSP");
    // Muted at the bottom of the codec's range until the framework's start-up is complete.
    EXPECT_EQ(values("Headphone Playback Switch"), (std::array<long, 2>{0, 0}));

    ASSERT_EQ(t.set_amp_gain(p.output, -20.0), VL_OK);
    emu_journal_clear();
    t.init_complete(p.output);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 37);
    EXPECT_EQ(values("Lineout Playback Volume")[0], 37);
    EXPECT_EQ(values("Headphone Playback Switch")[0], 1);
}

TEST_F(FullSession, EnhancementFromShippedConfiguration)
{
    E2E_NEEDS_EMULATOR("journal (which cells are written, how often)");
    out = host.table(p.output);
    ASSERT_EQ(out.init(p.output, card()), VL_OK);
    out.init_complete(p.output);
    const ::testing::AssertionResult shipped = use_shipped_configuration(host);
    if (!shipped)
        GTEST_SKIP() << shipped.message();
    for (const logcap::entry &e : logcap::entries())
        EXPECT_GT(e.priority, LOG_WARNING) << e.text; // the shipped file loads cleanly
    // Limiter enabled, clip setting 1.5: soft clip alpha and 1/alpha.
    EXPECT_NEAR(cell("SoftClipAlg1alpha"), 1.5, 1e-6);
    EXPECT_NEAR(cell("SoftClipAlg1alpham1"), 1.0 / 1.5, 1e-6);
    emu_journal_clear();

    ASSERT_EQ(out.set_enhancement(p.output, "music"), VL_OK);
    const std::vector<std::string> w = written();
    for (const char *name : {"XOLow1", "XOLow2", "XOHigh1", "XOHigh2", "MonoNoPostGain1",
                             "MonoNoPostGain2", "monomux1940ns5_0", "LowCutFilter"})
        EXPECT_EQ(writes_of(name), 1u) << name;
    // The soft clip and the Limiter switch already hold what the limiter rebuild asks for; the
    // write cache keeps those writes off the device.
    EXPECT_EQ(writes_of("SoftClipAlg1alpha"), 0u);
    // Both compressors on: Compressor switch and limiter on; the 90 Hz low cut is in place.
    EXPECT_DOUBLE_EQ(cell("monomux1940ns5_0"), 1.0);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns5_1"), 0.0);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns8_0"), 1.0);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns8_1"), 0.0);
    EXPECT_NE(cell("LowCutFilter"), 1.0); // no longer the pass-through

    emu_journal_clear();
    ASSERT_EQ(out.set_enhancement(p.output, "flat"), VL_OK);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns5_1"), 1.0); // compression off
    EXPECT_DOUBLE_EQ(cell("monomux1940ns8_1"), 1.0); // and the limiter with it
    EXPECT_DOUBLE_EQ(cell("LowCutFilter"), 1.0);     // pass-through again
    EXPECT_EQ(out.set_enhancement(p.output, "no such profile"), VL_ERR_NOT_FOUND);
}

TEST_F(FullSession, GainsReachTheirBlocks)
{
    start();
    vl_gain_request r = gain_request(-6.0);
    ASSERT_EQ(out.gain_ops[0](p.output, &r), VL_OK);
    EXPECT_NEAR(cell("Gain1940AlgNS6"), linear(-6.0), 1e-6);
    r = mute_request(1);
    ASSERT_EQ(out.gain_ops[1](p.output, &r), VL_OK);
    EXPECT_DOUBLE_EQ(cell("Gain1940AlgNS6"), 0.0);
    r = mute_request(0);
    ASSERT_EQ(out.gain_ops[0](p.output, &r), VL_OK);
    EXPECT_NEAR(cell("Gain1940AlgNS6"), linear(-6.0), 1e-6);

    // The input gain block passes 0 dB while the tone generator is off, or silence when muted.
    r = mute_request(1);
    ASSERT_EQ(in.gain_ops[0](p.input, &r), VL_OK);
    EXPECT_DOUBLE_EQ(cell("Gain1940AlgNS8"), 0.0);
    r = mute_request(0);
    ASSERT_EQ(in.gain_ops[0](p.input, &r), VL_OK);
    EXPECT_DOUBLE_EQ(cell("Gain1940AlgNS8"), 1.0);

    ASSERT_EQ(out.set_amp_gain(p.output, -10.0), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 47);
    const uint32_t channel = 0;
    const double mix = 0.0;
    ASSERT_EQ(out.set_mixer_mode(p.output, &channel, &mix, 1), VL_OK);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg1_00_00"), 1.0);
    ASSERT_EQ(none.set_mic_loopback_mode(p.none, 1), VL_OK);
    EXPECT_NEAR(cell("NxNMixer1940Alg1_00_02"), 0.5, 1e-6);
    EXPECT_NEAR(cell("NxNMixer1940Alg1_00_03"), 0.5, 1e-6);
    ASSERT_EQ(none.set_mic_loopback_mode(p.none, 0), VL_OK);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg1_00_02"), 0.0);
}

TEST_F(FullSession, EqBandsOfEveryBlock)
{
    E2E_NEEDS_EMULATOR("journal (the bytes of every write)");
    start();
    struct Case {
        const char *what;
        vl_vtable *table;
        vl_port port;
        uint32_t block;
        size_t bands;
        size_t writes_per_band; // microphone banks take both channels
    };
    const Case cases[] = {
        {"speaker compensation", &out, p.output, EQ_BLOCK_COMPENSATION, 5, 1},
        {"speaker AUX", &out, p.output, EQ_BLOCK_AUX, 10, 1},
        {"preset", &out, p.output, EQ_BLOCK_PRESET, 5, 1},
        {"protection", &out, p.output, EQ_BLOCK_PROTECTION, 2, 1},
        {"microphone AUX", &in, p.input, EQ_BLOCK_AUX, 10, 2},
        {"microphone AUX, right", &in_right, p.input_right, EQ_BLOCK_AUX, 10, 1},
    };
    int seed = 1;
    std::vector<std::string> cells;
    for (const Case &c : cases) {
        for (size_t band = 0; band < c.bands; ++band, ++seed) {
            SCOPED_TRACE(std::string(c.what) + " band " + std::to_string(band));
            emu_journal_clear();
            const iir_coeffs coeffs = biquad(seed);
            ASSERT_EQ(c.table->set_iir_band(c.port, c.block, 0, band, &coeffs), VL_OK);
            const std::vector<std::string> hit = writes_carrying(biquad_image(coeffs));
            ASSERT_EQ(hit.size(), c.writes_per_band);
            cells.insert(cells.end(), hit.begin(), hit.end());
        }
    }
    // Every band has a cell of its own.
    std::vector<std::string> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()) - sorted.begin(), 5 + 10 + 5 + 2 + 20);

    // Microphone compensation EQ is stored while the built-in microphones are in use, and
    // written when an external input becomes active.
    emu_journal_clear();
    const iir_coeffs comp = biquad(500);
    ASSERT_EQ(in.set_iir_band(p.input, EQ_BLOCK_COMPENSATION, 0, 2, &comp), VL_OK);
    EXPECT_TRUE(writes_carrying(biquad_image(comp)).empty());
    const vl_port_event external{0, 0, 1};
    ASSERT_EQ(in.notify_input_type(p.input, &external), VL_OK);
    EXPECT_EQ(writes_carrying(biquad_image(comp)).size(), 2u);

    const iir_coeffs any = biquad(900);
    EXPECT_EQ(out.set_iir_band(p.output, 3, 0, 0, &any), VL_ERR_INVALID);
    EXPECT_EQ(out.set_iir_band(p.output, EQ_BLOCK_CROSSOVER, 0, 0, &any), VL_ERR_INVALID);
    EXPECT_EQ(out.set_iir_band(p.output, EQ_BLOCK_PRESET, 0, 0, nullptr), VL_ERR_INVALID);
}

TEST_F(FullSession, DynamicEqIsWrittenOnceWithPopSuppression)
{
    E2E_NEEDS_EMULATOR("journal (the order of the writes)");
    start();
    // The plug-in's table counts the parameter map's banks and bands.
    constexpr size_t bank_count = vc7e::dynamic_eq_banks.size();
    constexpr size_t bands = vc7e::dynamic_eq_bands;
    ASSERT_EQ(out.bank_count, bank_count);
    ASSERT_EQ(out.eq_bands[vc7e::eq_band_index(EQ_BLOCK_DYNAMIC)], bands);
    std::array<std::vector<uint8_t>, bank_count> banks;
    int seed = 100;
    for (size_t bank = 0; bank < bank_count; ++bank) {
        for (size_t band = 0; band < bands; ++band, ++seed) {
            const iir_coeffs c = biquad(seed);
            const std::vector<uint8_t> image = biquad_image(c);
            banks[bank].insert(banks[bank].end(), image.begin(), image.end());
            if (bank == bank_count - 1 && band == bands - 1) {
                EXPECT_TRUE(written().empty()); // nothing before the last biquad
            }
            ASSERT_EQ(out.set_iir_band(p.output, EQ_BLOCK_DYNAMIC, bank, band, &c), VL_OK);
        }
    }
    const auto &cells = vc7e::dynamic_eq_banks;
    for (size_t bank = 0; bank < bank_count; ++bank) {
        std::vector<uint8_t> held(vc7e::dynamic_eq_bank_bytes);
        ASSERT_EQ(card_bytes(cells[bank], held.data(), held.size()),
                  static_cast<int>(vc7e::dynamic_eq_bank_bytes));
        EXPECT_EQ(held, banks[bank]) << cells[bank];
        EXPECT_EQ(writes_of(cells[bank]), 1u);
    }
    // Outputs muted around the banks, then restored; 250 ms of pop suppression.
    const std::vector<std::string> w = written();
    const auto at = [&](const std::string &name) {
        return std::find(w.begin(), w.end(), name) - w.begin();
    };
    const auto last_switch = std::find(w.rbegin(), w.rend(), "Headphone Playback Switch");
    EXPECT_LT(at("Headphone Playback Switch"), at(cells[0]));
    EXPECT_GT(w.rend() - last_switch - 1, at(cells[2]));
    EXPECT_EQ(values("Headphone Playback Switch")[0], 1);
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
}

TEST_F(FullSession, ToneAndLoopback)
{
    E2E_NEEDS_EMULATOR("journal (writes of the readback filter)");
    start();
    ASSERT_EQ(out.set_amp_gain(p.output, -3.0), VL_OK);
    ASSERT_EQ(out.set_tone_gen(p.output, 1, 0, 1000, -20.0), VL_OK);
    EXPECT_DOUBLE_EQ(cell("sin_lookupAlg19401ison"), 1.0);
    EXPECT_NEAR(cell("sin_lookupAlg19401increment"), 2.0 * 1000 / 48000, 1e-6);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns1_0"), 1.0);       // routed to the DAC
    EXPECT_EQ(values("Headphone Playback Volume")[0], 37); // the tone's gain
    EXPECT_GT(writes_of("RbLFilter"), 0u);                 // readback follows the tone

    // While the tone plays its level is known without a readback.
    const levels tone_level = read_levels(out, p.output, LEVEL_KIND_FLAT, true);
    ASSERT_EQ(tone_level.result, VL_OK);
    EXPECT_NEAR(tone_level.values.at(0), -23.010299957, 1e-9);
    const levels headroom = read_levels(out, p.output, LEVEL_KIND_HEADROOM, true);
    ASSERT_EQ(headroom.result, VL_OK);
    EXPECT_DOUBLE_EQ(headroom.values.at(0), -20.0);

    ASSERT_EQ(out.set_tone_gen(p.output, 0, 0, 1000, -20.0), VL_OK);
    EXPECT_DOUBLE_EQ(cell("sin_lookupAlg19401ison"), 0.0);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns1_1"), 1.0);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 54); // back to the amplifier gain

    // Speaker loopback: the speaker signal into both capture channels, amplifier silenced.
    ASSERT_EQ(none.set_loopback_mode(p.none, 1), VL_OK);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_00_02"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_01_02"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_00_00"), 0.0);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 0);
    EXPECT_EQ(values("Headphone Playback Switch")[0], 0);
    emu_journal_clear();
    ASSERT_EQ(none.set_loopback_mode(p.none, 1), VL_OK);
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(none.set_loopback_mode(p.none, 0), VL_OK);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg4_00_00"), 1.0);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 54);
}

TEST_F(FullSession, MeasuredLevelsMatchConfiguredSignals)
{
    E2E_NEEDS_EMULATOR("signal model");
    start();
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -18.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, false, -33.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, true, -21.5), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, true, -36.5), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, false, -9.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, true, -14.0), 0);
    ASSERT_EQ(emu_set_headroom_steps(4), 0);

    struct Case {
        const char *what;
        const vl_vtable *table;
        vl_port port;
        uint32_t kind;
        bool processed;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"input processed", &in, p.input, LEVEL_KIND_FLAT, true, {-21.5, -36.5}},
        {"input raw", &in, p.input, LEVEL_KIND_FLAT, false, {-18.0, -33.0}},
        {"input high-pass", &in, p.input, LEVEL_KIND_HIGH_PASS, true, {-21.5, -36.5}},
        {"left microphone", &in_left, p.input_left, LEVEL_KIND_FLAT, false, {-18.0}},
        {"output processed", &out, p.output, LEVEL_KIND_FLAT, true, {-14.0}},
        {"output raw", &out, p.output, LEVEL_KIND_FLAT, false, {-9.0}},
        {"output high-pass", &out, p.output, LEVEL_KIND_HIGH_PASS, false, {-9.0}},
        {"output channel", &out_left, p.output_left, LEVEL_KIND_FLAT, true, {-14.0}},
        {"headroom", &out, p.output, LEVEL_KIND_HEADROOM, true, {-12.0}},
        {"headroom, input", &in, p.input, LEVEL_KIND_HEADROOM, true, {-12.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const levels l = read_levels(*c.table, c.port, c.kind, c.processed);
        ASSERT_EQ(l.result, VL_OK);
        ASSERT_EQ(l.values.size(), c.expected.size());
        for (size_t i = 0; i < l.values.size(); ++i)
            EXPECT_NEAR(l.values[i], c.expected[i], 0.1) << "channel " << i;
    }
    // Filtered readings: the readback level filter follows the kind asked for.
    EXPECT_EQ(read_levels(out, p.output, LEVEL_KIND_HEADROOM, false).result, VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(read_levels(out, p.output, 1, true).result, VL_ERR_NOT_SUPPORTED);
    // The right microphone alone has no readback of its own in this program.
    EXPECT_EQ(read_levels(in_right, p.input_right, LEVEL_KIND_FLAT, true).result,
              VL_ERR_NOT_SUPPORTED);
}

TEST_F(FullSession, DebugDumpAndOtherSlots)
{
    E2E_NEEDS_EMULATOR("signal model");
    start();
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, true, -20.0), 0);
    ASSERT_EQ(out.set_supp_freq_range(p.output, 150, -1), VL_OK);
    EXPECT_NE(cell("LowCutFilter"), 1.0);
    ASSERT_EQ(out.set_bg_noise_ref(p.output, -3.0), VL_OK);
    ASSERT_EQ(in.set_bg_noise_ref(p.input, -20.0), VL_OK);
    EXPECT_NEAR(cell("Gain1940AlgNS5"), linear(-20.0) * std::sqrt(3.0), 1e-6);
    ASSERT_EQ(in.set_vad(p.input, 1), VL_OK);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns6_0"), 1.0);
    const vl_port_event on{0, 0, 1};
    ASSERT_EQ(in.set_two_way_communication(p.input, &on), VL_OK);
    logcap_clear();

    ASSERT_EQ(out.print_debug(p.output), VL_OK);
    for (const char *line :
         {"--- Switch status ---", "Switch status:", "Pass-filters: ON", "VAD: ON",
          "Speaker loopback: OFF", "Microphone loopback: OFF", "--- Master gain ---",
          "--- Limiter settings ---", "Enabled: false", "--- Input levels (processed) ---",
          "Input levels for 2 channels: ", "--- Output levels (unprocessed) ---",
          "Output levels for 1 channels: "})
        EXPECT_TRUE(logcap::contains(LOG_INFO, line)) << line;
    EXPECT_EQ(logcap::count_of(LOG_INFO, "Input levels for 2 channels: "), 2u);
}

} // namespace
} // namespace e2e
