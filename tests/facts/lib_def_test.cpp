/* SPDX-License-Identifier: MIT */
/* The library definition: getters agree with the record, the shared constants' exact bytes,
   the name tables. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vantrel_c7e/dsp_def.h"

namespace {

// Holds the library definition to one set of facts seen three ways: the getter, the record field
// behind it and the literal value expected of this library. Two tables of cases drive the counts
// and the flags, so a wrong getter and a wrong field fail on separate lines. The later tests pin
// down what other code relies on by position or by byte: the version's printed form, the neutral
// biquad, the byte order of the sigma constants, and the name tables indexed by their enums. The
// tests only read constants and can run in any order.
TEST(LibDef, EveryGetterEqualsItsFieldAndTheVariantValue)
{
    struct count_case {
        const char *what;
        size_t (*getter)();
        size_t field;
        size_t value;
    };
    const count_case counts[] = {
        {"input_channels", dsp_def_get_input_channels, g_lib_def.input_channels, 2},
        {"output_channels", dsp_def_get_output_channels, g_lib_def.output_channels, 1},
        {"speaker_comp_eq_bands", dsp_def_get_speaker_comp_eq_bands,
         g_lib_def.speaker_comp_eq_bands, 5},
        {"speaker_aux_eq_bands", dsp_def_get_speaker_aux_eq_bands, g_lib_def.speaker_aux_eq_bands,
         10},
        {"mic_comp_eq_bands", dsp_def_get_mic_comp_eq_bands, g_lib_def.mic_comp_eq_bands, 5},
        {"mic_aux_eq_bands", dsp_def_get_mic_aux_eq_bands, g_lib_def.mic_aux_eq_bands, 10},
        {"protection_eq_bands", dsp_def_get_protection_eq_bands, g_lib_def.protection_eq_bands, 2},
    };
    // Two checks per row: the first catches a getter wired to the wrong field, the second a field
    // with the wrong value. Comparing only getter and field would let both be wrong together.
    for (const auto &c : counts) {
        EXPECT_EQ(c.getter(), c.field) << c.what;
        EXPECT_EQ(c.field, c.value) << c.what;
    }

    struct flag_case {
        const char *what;
        bool (*getter)();
        bool field;
        bool value;
    };
    const flag_case flags[] = {
        {"has_limiter", dsp_def_get_has_limiter, g_lib_def.has_limiter, true},
        {"has_limiter_with_delay", dsp_def_get_has_limiter_with_delay,
         g_lib_def.has_limiter_with_delay, false},
        {"splitted_compressors", dsp_def_get_splitted_compressors, g_lib_def.splitted_compressors,
         true},
        {"has_xo", dsp_def_get_has_xo, g_lib_def.has_xo, false},
        {"has_vad", dsp_def_get_has_vad, g_lib_def.has_vad, true},
        {"has_right_input_readback", dsp_def_get_has_right_input_readback,
         g_lib_def.has_right_input_readback, false},
    };
    for (const auto &c : flags) {
        EXPECT_EQ(c.getter(), c.field) << c.what;
        EXPECT_EQ(c.field, c.value) << c.what;
    }

    EXPECT_EQ(dsp_def_get_library_version(), g_lib_def.library_version);
    EXPECT_EQ(g_lib_def.library_version, 0xC7E00Du);
    // EXPECT_EQ on C strings compares addresses, so the getter has to return the record's own
    // pointer. The text itself is checked by EXPECT_STREQ on the next line; the two paths below
    // follow the same pattern.
    EXPECT_EQ(dsp_def_get_library_name(), g_lib_def.library_name);
    EXPECT_STREQ(g_lib_def.library_name, "c7e");
    EXPECT_EQ(dsp_def_get_conf_path(), g_lib_def.conf_path);
    EXPECT_STREQ(g_lib_def.conf_path, "/usr/share/vantrel/conf/lib/c7e.json");
    EXPECT_EQ(dsp_def_get_user_conf_path(), g_lib_def.user_conf_path);
    EXPECT_STREQ(g_lib_def.user_conf_path, "/etc/dynamic/vantrel/conf/lib/c7e.json");
}

TEST(LibDef, VersionPrintsWithoutPrefix)
{
    char text[16];
    // %X prints upper-case digits with no 0x, so 0xC7E00D becomes six characters. A 32-bit value
    // needs at most eight digits and the terminator, which fits in 16 bytes.
    std::snprintf(text, sizeof text, "%X", dsp_def_get_library_version());
    EXPECT_STREQ(text, "C7E00D");
}

TEST(LibDef, BypassBiquadIsOneThenZeros)
{
    const iir_coeffs c = dsp_def_get_iir_bypass_coeffs();
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.b1, 0.0);
    EXPECT_EQ(c.b2, 0.0);
    EXPECT_EQ(c.a1, 0.0);
    EXPECT_EQ(c.a2, 0.0);
}

TEST(SigmaConstants, AreByteSequencesMostSignificantFirst)
{
    const uint8_t one[4] = {0x00, 0x80, 0x00, 0x00};
    const uint8_t zero[4] = {0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(dsp_def_sigma_one, one, 4), 0);
    EXPECT_EQ(std::memcmp(dsp_def_sigma_zero, zero, 4), 0);
    // The same bytes as 1.0 in 5.23 written big-endian, whatever the host's byte order.
    const uint32_t one_5_23 = 1u << 23;
    // Shifting works on the value, not on memory: 1 << 23 is 0x00800000, which gives 00 80 00 00
    // on any host. Comparing the integer's own memory would see 00 00 80 00 on a little-endian
    // one.
    const uint8_t packed[4] = {static_cast<uint8_t>(one_5_23 >> 24),
                               static_cast<uint8_t>(one_5_23 >> 16),
                               static_cast<uint8_t>(one_5_23 >> 8),
                               static_cast<uint8_t>(one_5_23)};
    EXPECT_EQ(std::memcmp(dsp_def_sigma_one, packed, 4), 0);
    EXPECT_EQ(sizeof dsp_def_sigma_one, 4u);
    EXPECT_EQ(sizeof dsp_def_sigma_zero, 4u);
}

TEST(NameTables, SwitchAndSourceNames)
{
    const char *const switches[] = {
        "Compensation EQ", "AUX EQ",        "Preset EQ",     "Dynamic EQ",
        "Compressor",      "Limiter",       "Pass-filters",  "Microphone EQ",
        "Protection EQ",   "Crossover",     "Tone generator routed to DAC",
    };
    // Fails the build when the enum and this list differ in length, so the loop below cannot run
    // past the end of the expected names.
    static_assert(sizeof switches / sizeof switches[0] == DSP_SWITCH_COUNT);
    static_assert(sizeof dsp_switch_names / sizeof dsp_switch_names[0] == 11);
    // Names are looked up by enum value, so their order matters as much as their text; the index
    // is printed on a mismatch.
    for (size_t i = 0; i < DSP_SWITCH_COUNT; ++i)
        EXPECT_STREQ(dsp_switch_names[i], switches[i]) << i;
    EXPECT_STREQ(dsp_switch_names[DSP_SWITCH_TONE_GEN_TO_DAC], "Tone generator routed to DAC");

    static_assert(sizeof dsp_source_names / sizeof dsp_source_names[0] == 3);
    EXPECT_STREQ(dsp_source_names[DSP_SOURCE_AUDIO], "audio");
    EXPECT_STREQ(dsp_source_names[DSP_SOURCE_TONE_GENERATOR], "toneGenerator");
    EXPECT_STREQ(dsp_source_names[DSP_SOURCE_ECHO_CANCELLATION], "echoCancellation");
}

} // namespace
