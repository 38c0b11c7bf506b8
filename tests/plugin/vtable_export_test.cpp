/* SPDX-License-Identifier: MIT */
/* vl_vtable_export: which members each kind of port gets, and the result codes. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "facts/facts.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// The operation members that depend on the port, one bit each.
enum slot_bit : unsigned {
    IIR = 1u << 0,
    ENH = 1u << 1,
    LEVELS = 1u << 2,
    VAD = 1u << 3,
    AEC = 1u << 4,
    TONE = 1u << 5,
    LOOP = 1u << 6,
    MICLOOP = 1u << 7,
    AMP = 1u << 8,
    XOGAIN = 1u << 9,
    XODELAY = 1u << 10,
    MIXER = 1u << 11,
    SUPP = 1u << 12,
    BGN = 1u << 13,
    GAIN = 1u << 14,
    INTYPE = 1u << 15,
    TWOWAY = 1u << 16,
};

unsigned present_slots(const vl_vtable &t)
{
    unsigned m = 0;
    m |= t.set_iir_band != nullptr ? IIR : 0u;
    m |= t.set_enhancement != nullptr ? ENH : 0u;
    m |= t.get_levels != nullptr ? LEVELS : 0u;
    m |= t.set_vad != nullptr ? VAD : 0u;
    m |= t.set_aec_gain_limit != nullptr ? AEC : 0u;
    m |= t.set_tone_gen != nullptr ? TONE : 0u;
    m |= t.set_loopback_mode != nullptr ? LOOP : 0u;
    m |= t.set_mic_loopback_mode != nullptr ? MICLOOP : 0u;
    m |= t.set_amp_gain != nullptr ? AMP : 0u;
    m |= t.set_xo_gain != nullptr ? XOGAIN : 0u;
    m |= t.set_xo_delay != nullptr ? XODELAY : 0u;
    m |= t.set_mixer_mode != nullptr ? MIXER : 0u;
    m |= t.set_supp_freq_range != nullptr ? SUPP : 0u;
    m |= t.set_bg_noise_ref != nullptr ? BGN : 0u;
    // Both gain members are set together or not at all.
    m |= (t.gain_ops[0] != nullptr && t.gain_ops[1] != nullptr) ? GAIN : 0u;
    m |= t.notify_input_type != nullptr ? INTYPE : 0u;
    m |= t.set_two_way_communication != nullptr ? TWOWAY : 0u;
    return m;
}

std::string slot_names(unsigned m)
{
    static const char *const names[] = {"IIR",     "ENH",   "LEVELS", "VAD",    "AEC",    "TONE",
                                        "LOOP",    "MICLOOP", "AMP",  "XOGAIN", "XODELAY", "MIXER",
                                        "SUPP",    "BGN",   "GAIN",   "INTYPE", "TWOWAY"};
    std::string s;
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i)
        if ((m & (1u << i)) != 0)
            s += std::string(s.empty() ? "" : " ") + names[i];
    return s.empty() ? "(none)" : s;
}

vl_port port_of(int32_t output_device, int32_t input_device, int32_t channel)
{
    // Built field by field, as a framework with another constructor set would hand it over.
    vl_port p{};
    p.output_device = output_device;
    p.input_device = input_device;
    p.channel = channel;
    p.direction = output_device >= 0 ? 1 : 0;
    return p;
}

void expect_range(const char *what, const vl_range &got, const vl_range &want)
{
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.min_int, want.min_int) << what;
    EXPECT_EQ(got.max_int, want.max_int) << what;
    EXPECT_EQ(got.min, want.min) << what;
    EXPECT_EQ(got.max, want.max) << what;
    EXPECT_EQ(got.step, want.step) << what;
}

constexpr vl_range unset{};

struct table_case {
    const char *what;
    vl_port port;
    vl_error result;
    unsigned slots;
    size_t channels;
    size_t eq_bands[VL_VTABLE_EQ_BANDS];
    uint32_t levels_enabled, levels_first_channel, levels_output;
    bool output_ranges;       // amplifier and mixer
    bool whole_output_ranges; // tone generator, supported range, stepped, banks
    vl_range bg_noise_ref_range;
};

const vl_range output_bg = vl_range_double(-144.0, 12.0);
const vl_range input_bg = vl_range_double(-144.0, 24.0);

const table_case table_cases[] = {
    {"whole output device", port_of(0, -1, -1), VL_OK,
     IIR | LEVELS | GAIN | ENH | TONE | AMP | MIXER | SUPP | BGN, 1, {5, 5, 10, 0, 11, 2, 0}, 1,
     0, 1, true, true, output_bg},
    {"output channel 0", port_of(0, -1, 0), VL_OK, IIR | LEVELS | GAIN | AMP | MIXER, 1,
     {5, 0, 10, 0, 0, 2, 0}, 1, 1, 1, true, false, unset},
    {"output channel 1 (one output channel)", port_of(0, -1, 1), VL_ERR_BAD_CHANNEL,
     IIR | LEVELS | GAIN, 0, {0, 0, 0, 0, 0, 0, 0}, 1, 0, 1, false, false, unset},
    {"whole input device", port_of(-1, 0, -1), VL_OK,
     IIR | LEVELS | GAIN | BGN | VAD | INTYPE | TWOWAY, 2, {5, 0, 10, 0, 0, 0, 0}, 1, 0, 0,
     false, false, input_bg},
    {"input channel 0", port_of(-1, 0, 0), VL_OK, IIR | LEVELS | GAIN | BGN, 2,
     {5, 0, 10, 0, 0, 0, 0}, 1, 1, 0, false, false, input_bg},
    {"input channel 1", port_of(-1, 0, 1), VL_OK, IIR | LEVELS | GAIN, 2, {5, 0, 10, 0, 0, 0, 0},
     1, 0, 0, false, false, unset},
    {"input channel 2 (two input channels)", port_of(-1, 0, 2), VL_ERR_BAD_CHANNEL,
     IIR | LEVELS | GAIN, 0, {0, 0, 0, 0, 0, 0, 0}, 1, 0, 0, false, false, unset},
    {"output device 1", port_of(1, -1, -1), VL_ERR_BAD_CHANNEL, 0, 0, {0, 0, 0, 0, 0, 0, 0}, 0,
     0, 0, false, false, unset},
    {"input device 1", port_of(-1, 1, -1), VL_ERR_BAD_CHANNEL, 0, 0, {0, 0, 0, 0, 0, 0, 0}, 0, 0,
     0, false, false, unset},
    {"both devices 0", port_of(0, 0, -1), VL_ERR_BAD_CHANNEL, 0, 0, {0, 0, 0, 0, 0, 0, 0}, 0, 0,
     0, false, false, unset},
    {"both devices 0, channel 0", port_of(0, 0, 0), VL_ERR_BAD_CHANNEL, 0, 0,
     {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, false, false, unset},
    {"no device", port_of(-1, -1, -1), VL_OK, LOOP | MICLOOP, 0, {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0,
     false, false, unset},
    {"no device, channel 0", port_of(-1, -1, 0), VL_OK, LOOP | MICLOOP, 0, {0, 0, 0, 0, 0, 0, 0},
     0, 0, 0, false, false, unset},
    {"no device from the constructor", vl_port_none(3), VL_OK, LOOP | MICLOOP, 0,
     {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, false, false, unset},
    {"whole output device from the constructor", vl_port_device_output(9, 0), VL_OK,
     IIR | LEVELS | GAIN | ENH | TONE | AMP | MIXER | SUPP | BGN, 1, {5, 5, 10, 0, 11, 2, 0}, 1,
     0, 1, true, true, output_bg},
    {"input channel 1 from the constructor", vl_port_device_input_channel(2, 0, 1), VL_OK,
     IIR | LEVELS | GAIN, 2, {5, 0, 10, 0, 0, 0, 0}, 1, 0, 0, false, false, unset},
};

void expect_common_members(const vl_vtable &t)
{
    EXPECT_EQ(t.header, (uint64_t{VL_VTABLE_MAGIC} << 32) | sizeof(vl_vtable));
    EXPECT_STREQ(t.lib_name, "c7e");
    EXPECT_EQ(t.attr_u32, 1u);
    EXPECT_EQ(t.attr_u64[0], 1u);
    EXPECT_EQ(t.attr_u64[1], 1u);
    EXPECT_NE(t.init, nullptr);
    EXPECT_NE(t.init_complete, nullptr);
    EXPECT_EQ(t.sample_rate, 48000u);
    EXPECT_EQ(t.xo_delay_sample_rate, 48000u);
    EXPECT_NE(t.print_debug, nullptr);
    EXPECT_EQ(t.free, &dsp_free) << "free is dsp_free itself, unguarded";
    // Members this library never sets keep what the initialiser gave them, whatever the caller's
    // table held before: the table is copied out whole.
    EXPECT_EQ(t.framework_private[0], nullptr);
    EXPECT_EQ(t.framework_private[1], nullptr);
}

TEST(VtableExport, EveryKindOfPort)
{
    for (const auto &c : table_cases) {
        SCOPED_TRACE(c.what);
        vl_vtable t;
        std::memset(&t, 0xa5, sizeof t);
        ASSERT_EQ(vl_vtable_export(&c.port, &t), c.result);

        expect_common_members(t);
        EXPECT_EQ(slot_names(present_slots(t)), slot_names(c.slots));
        EXPECT_EQ(t.channels, c.channels);
        for (size_t i = 0; i < VL_VTABLE_EQ_BANDS; ++i)
            EXPECT_EQ(t.eq_bands[i], c.eq_bands[i]) << "eq_bands[" << i << "]";
        EXPECT_EQ(t.levels_enabled, c.levels_enabled);
        EXPECT_EQ(t.levels_first_channel, c.levels_first_channel);
        EXPECT_EQ(t.levels_output, c.levels_output);

        expect_range("amp_gain_range", t.amp_gain_range,
                     c.output_ranges ? vl_range_double(-57.0, 6.0) : unset);
        expect_range("mixer_gain_range", t.mixer_gain_range,
                     c.output_ranges ? vl_range_double(-144.0, 0.0) : unset);
        EXPECT_EQ(t.mixer_count, c.output_ranges ? 2u : 0u);

        expect_range("tone_frequency_range", t.tone_frequency_range,
                     c.whole_output_ranges ? vl_range_int(1, 24000) : unset);
        expect_range("tone_gain_range", t.tone_gain_range,
                     c.whole_output_ranges ? vl_range_double(-57.0, 0.0) : unset);
        EXPECT_EQ(t.tone_enabled, c.whole_output_ranges ? 1u : 0u);
        expect_range("supp_freq_range", t.supp_freq_range,
                     c.whole_output_ranges ? vl_range_int(20, 24000) : unset);
        expect_range("stepped_range", t.stepped_range,
                     c.whole_output_ranges ? vl_range_double_with_step(0.0, 3.0, 30.0) : unset);
        EXPECT_EQ(t.bank_count, c.whole_output_ranges ? 3u : 0u);
        expect_range("bg_noise_ref_range", t.bg_noise_ref_range, c.bg_noise_ref_range);

        // This variant has no crossover and no delay limiter.
        EXPECT_EQ(t.xo_count, 0u);
        expect_range("xo_gain_range", t.xo_gain_range, unset);
        expect_range("xo_delay_range", t.xo_delay_range, unset);
    }
}

// The framework learns the parameter map's counts from the table: each block's bands where the
// parameter map says the table keeps them, the dynamic EQ's banks, the sample rate.
TEST(VtableExport, TableCountsAreTheParameterMapFacts)
{
    const vl_port out = vl_port_device_output(0, 0);
    vl_vtable t;
    ASSERT_EQ(vl_vtable_export(&out, &t), VL_OK);
    const struct {
        eq_block block;
        size_t bands;
    } blocks[] = {
        {EQ_BLOCK_COMPENSATION, vc7e::eq_compensation_bands},
        {EQ_BLOCK_AUX, vc7e::eq_aux_bands},
        {EQ_BLOCK_PRESET, vc7e::preset_eq.size()},
        {EQ_BLOCK_DYNAMIC, vc7e::dynamic_eq_bands},
        {EQ_BLOCK_PROTECTION, vc7e::protection_eq_left.size()},
        {EQ_BLOCK_CROSSOVER, 0}, // this variant has no crossover
    };
    for (const auto &b : blocks) {
        const size_t index = vc7e::eq_band_index(b.block);
        ASSERT_LT(index, size_t{VL_VTABLE_EQ_BANDS}) << b.block;
        EXPECT_EQ(t.eq_bands[index], b.bands) << "block " << b.block;
    }
    EXPECT_EQ(vc7e::eq_band_index(3), vc7e::no_eq_band_index);
    EXPECT_EQ(t.bank_count, vc7e::dynamic_eq_banks.size());
    EXPECT_EQ(t.sample_rate, static_cast<uint32_t>(vc7e::dsp_sample_rate_int));
    EXPECT_EQ(t.xo_delay_sample_rate, static_cast<uint32_t>(vc7e::dsp_sample_rate_int));
    EXPECT_EQ(t.tone_frequency_range.max_int, static_cast<int32_t>(vc7e::dsp_nyquist_hz));
}

TEST(VtableExport, NullPortOrTableIsInvalidAndTouchesNothing)
{
    vl_vtable t;
    std::memset(&t, 0xa5, sizeof t);
    vl_vtable before;
    std::memcpy(&before, &t, sizeof t);
    EXPECT_EQ(vl_vtable_export(nullptr, &t), VL_ERR_INVALID);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    const vl_port port = vl_port_device_output(0, 0);
    EXPECT_EQ(vl_vtable_export(&port, nullptr), VL_ERR_INVALID);
}

TEST(VtableExport, KeepsNoStateBetweenPorts)
{
    const vl_port output = vl_port_device_output(0, 0);
    const vl_port bad = vl_port_device_input(0, 5);
    vl_vtable first{}, again{}, scratch{};
    ASSERT_EQ(vl_vtable_export(&output, &first), VL_OK);
    ASSERT_EQ(vl_vtable_export(&bad, &scratch), VL_ERR_BAD_CHANNEL);
    ASSERT_EQ(vl_vtable_export(&output, &again), VL_OK);
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
}

} // namespace
