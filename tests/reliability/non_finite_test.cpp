// SPDX-License-Identifier: MIT
// NaN, +Inf and -Inf in every number a slot takes (gains, levels, delays, coefficients), on
// every port table that offers the slot: each is refused with VL_ERR_INVALID, writes nothing,
// stores nothing, and a session run afterwards leaves the card exactly as one run without them.
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "refusals.h"
#include "reliability_support.h"
#include "session_script.h"
#include "vantrel_c7e/config.h"

namespace {

struct hostile_call {
    std::string what;
    std::function<vl_error(const rel::port_tables &, double)> run;
};

vl_error gain_slot(const vl_vtable &t, const vl_port &port, size_t op, double value)
{
    vl_gain_request request{};
    request.kind = VL_GAIN_KIND_GAIN;
    request.value.gain_db = value;
    return t.gain_ops[op](port, &request);
}

// Every slot that takes a double, on the tables that carry it.
std::vector<hostile_call> hostile_calls(const rel::port_tables &t)
{
    using T = const rel::port_tables &;
    std::vector<hostile_call> calls;
    const struct {
        const char *name;
        const vl_vtable *table;
        const vl_port *port;
    } tables[] = {{"output", &t.out, &t.output},
                  {"output channel 0", &t.out_ch0, &t.output_ch0},
                  {"input", &t.in, &t.input},
                  {"input channel 0", &t.in_ch0, &t.input_ch0},
                  {"no device", &t.no_device, &t.none}};
    for (const auto &tab : tables) {
        const vl_vtable *vt = tab.table;
        const vl_port *port = tab.port;
        const std::string where = std::string(" on ") + tab.name;
        if (vt->set_iir_band != nullptr) {
            for (size_t member = 0; member < 5; ++member)
                for (uint32_t block : {0u, 1u, 2u, 4u, 5u})
                    calls.push_back(
                        {"IIR coefficient " + std::to_string(member) + " of block " +
                             std::to_string(block) + where,
                         [vt, port, member, block](T, double v) {
                             double c[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
                             c[member] = v;
                             const iir_coeffs coeffs{c[0], c[1], c[2], c[3], c[4]};
                             // The dynamic EQ's last band closes the set and writes all banks.
                             const size_t bank = block == 4 ? 2 : 0;
                             const size_t band = block == 4 ? 10 : 0;
                             return vt->set_iir_band(*port, block, bank, band, &coeffs);
                         }});
        }
        if (vt->set_tone_gen != nullptr)
            for (int enable : {0, 1})
                calls.push_back({"tone gain, enable " + std::to_string(enable) + where,
                                 [vt, port, enable](T, double v) {
                                     return vt->set_tone_gen(*port, enable, 0, 1000, v);
                                 }});
        if (vt->set_amp_gain != nullptr)
            calls.push_back({"amplifier gain" + where, [vt, port](T, double v) {
                                 return vt->set_amp_gain(*port, v);
                             }});
        if (vt->set_aec_gain_limit != nullptr)
            calls.push_back({"AEC gain limit" + where, [vt, port](T, double v) {
                                 return vt->set_aec_gain_limit(*port, 1, v);
                             }});
        if (vt->set_xo_gain != nullptr)
            calls.push_back({"crossover gain" + where, [vt, port](T, double v) {
                                 return vt->set_xo_gain(*port, false, v);
                             }});
        if (vt->set_xo_delay != nullptr)
            calls.push_back({"crossover delay" + where, [vt, port](T, double v) {
                                 return vt->set_xo_delay(*port, v);
                             }});
        if (vt->set_mixer_mode != nullptr)
            for (size_t i = 0; i < 2; ++i)
                calls.push_back({"mixer gain " + std::to_string(i) + where,
                                 [vt, port, i](T, double v) {
                                     static const uint32_t channels[] = {0, 1};
                                     double gains[] = {0.0, -6.0};
                                     gains[i] = v;
                                     return vt->set_mixer_mode(*port, channels, gains, 2);
                                 }});
        if (vt->set_bg_noise_ref != nullptr)
            calls.push_back({"background-noise reference" + where, [vt, port](T, double v) {
                                 return vt->set_bg_noise_ref(*port, v);
                             }});
        for (size_t op = 0; op < 2; ++op)
            if (vt->gain_ops[op] != nullptr)
                calls.push_back({"gain request " + std::to_string(op) + where,
                                 [vt, port, op](T, double v) {
                                     return gain_slot(*vt, *port, op, v);
                                 }});
    }
    return calls;
}

using refusals::non_finite;
using refusals::state_bytes;

class NonFiniteSlots : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cu_clock_use_virtual(true);
        rel::fresh_library();
    }
    void TearDown() override { dsp_free(); }

    // Initialised with the shipped configuration and told that the framework has started.
    static void start(const rel::port_tables &t)
    {
        rel::fresh_library();
        ASSERT_EQ(plugin_init(t.output, EMU_CARD_NAME), VL_OK);
        (void)config_load(VC7E_SHIPPED_CONF, nullptr);
        t.out.init_complete(t.output);
        logcap_clear();
        emu_journal_clear();
    }
};

TEST_F(NonFiniteSlots, EverySlotRefusesAndTheSessionAfterIsUnchanged)
{
    const rel::port_tables t;
    const std::vector<rel::session_step> steps = rel::session_script();

    start(t);
    std::vector<vl_error> base_results;
    for (const rel::session_step &s : steps)
        base_results.push_back(s.run(t));
    const rel::card_image base_card = rel::card_snapshot();

    start(t);
    const std::vector<hostile_call> calls = hostile_calls(t);
    ASSERT_GT(calls.size(), 60U);
    // Refused as well while a tone runs, when the amplifier and input gains follow the tone.
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            ASSERT_EQ(t.out.set_tone_gen(t.output, 1, 0, 1000, -20.0), VL_OK);
        }
        for (const hostile_call &c : calls) {
            for (const double v : non_finite) {
                SCOPED_TRACE(c.what + " = " + std::to_string(v));
                emu_journal_clear();
                const std::vector<unsigned char> before = state_bytes();
                EXPECT_EQ(c.run(t, v), VL_ERR_INVALID);
                EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
                EXPECT_TRUE(state_bytes() == before) << "state changed";
            }
        }
    }
    ASSERT_EQ(t.out.set_tone_gen(t.output, 0, 0, 1000, -20.0), VL_OK);
    // The tone left its traces; the comparison run starts afresh with only the refused calls.
    start(t);
    for (const hostile_call &c : calls)
        for (const double v : non_finite)
            (void)c.run(t, v);
    std::vector<vl_error> results;
    for (const rel::session_step &s : steps)
        results.push_back(s.run(t));
    EXPECT_EQ(results, base_results);
    const std::set<std::string> changed = rel::card_differences(base_card, rel::card_snapshot());
    EXPECT_TRUE(changed.empty()) << rel::join(changed);
}

// With processing disabled (another DSP program) the gain slot drives the codec's own volume:
// it refuses non-finite gains the same way.
TEST_F(NonFiniteSlots, CodecVolumeFallbackRefusesToo)
{
    const rel::port_tables t;
    ASSERT_EQ(emu_set_version(0xC7E00E), 0);
    ASSERT_EQ(plugin_init(t.output, EMU_CARD_NAME), VL_OK);
    ASSERT_FALSE(plugin_is_dsp_enabled());
    ASSERT_EQ(gain_slot(t.out, t.output, 0, -20.0), VL_OK);
    const rel::card_image card = rel::card_snapshot();
    for (const double v : non_finite) {
        emu_journal_clear();
        EXPECT_EQ(gain_slot(t.out, t.output, 0, v), VL_ERR_INVALID);
        EXPECT_EQ(gain_slot(t.out_ch0, t.output_ch0, 1, v), VL_ERR_INVALID);
        EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
    }
    vl_gain_request unmute{};
    unmute.kind = VL_GAIN_KIND_MUTE;
    ASSERT_EQ(t.out.gain_ops[0](t.output, &unmute), VL_OK);
    EXPECT_TRUE(rel::card_differences(card, rel::card_snapshot()).empty());
}

} // namespace
