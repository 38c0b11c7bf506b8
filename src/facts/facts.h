// SPDX-License-Identifier: MIT
// What this DSP program is, written once: the sample rate, the compressor curves, their
// gain-table grid and cells, the soft clip's and the block switches' cells, the EQ bank cells
// and counts, the level readbacks' scale, and where the framework's table counts each EQ
// block's bands. Every layer of the library reads it, and so do the console, its tuning page
// (through the server) and the tests. Header only and using no layer, so that the tools read
// it without linking the plug-in's code.
#ifndef VC7E_FACTS_FACTS_H
#define VC7E_FACTS_FACTS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace vc7e {

// ---- Words and cells --------------------------------------------------------------------

inline constexpr size_t word_size = 4;
// A biquad cell: b0, b1, b2, -a1, -a2, one word each.
inline constexpr size_t biquad_bytes = 5 * word_size;

// A 5.23 word: 28-bit two's complement with 23 fraction bits in the word's low 28 bits; bit 27
// is the sign. 28.0 words are 32-bit integers.
inline constexpr double fixed_523_scale = 8388608.0; // 2^23
inline constexpr uint32_t fixed_523_sign_bit = 0x08000000u;
inline constexpr uint32_t fixed_523_bits = 0x0FFFFFFFu;
// The least and the greatest step a 5.23 word holds, and the numbers they stand for.
inline constexpr double fixed_523_min_step = -134217728.0;                    // -2^27
inline constexpr double fixed_523_max_step = 134217727.0;                     // 2^27 - 1
inline constexpr double fixed_523_min = fixed_523_min_step / fixed_523_scale; // -16
inline constexpr double fixed_523_max = fixed_523_max_step / fixed_523_scale; // 16 - 2^-23

// The pass-through biquad: b0 = 1, everything else 0.
inline constexpr iir_coeffs biquad_bypass = {1.0, 0.0, 0.0, 0.0, 0.0};

// ---- Sample rate ------------------------------------------------------------------------

inline constexpr double dsp_sample_rate_hz = 48000.0;
// The same rate for the interfaces that take an integer (the framework's table, the peaking
// designer of src/util).
inline constexpr int32_t dsp_sample_rate_int = 48000;
static_assert(static_cast<double>(dsp_sample_rate_int) == dsp_sample_rate_hz);
inline constexpr double dsp_nyquist_hz = dsp_sample_rate_hz / 2.0;
inline constexpr int32_t dsp_samples_per_ms = dsp_sample_rate_int / 1000;
static_assert(dsp_samples_per_ms * 1000 == dsp_sample_rate_int);

// ---- Time constants of the dynamics blocks -----------------------------------------------

inline constexpr double ln10 = 2.302585092994046;
// Both coefficients start from 20000 / (t ln 10), t in milliseconds.
inline constexpr double time_constant_numerator = 20000.0;
// Attack: |1 - 10^(20000 / (t ln 10) / 480000)|, which is e^(1 / (24 t)) - 1.
inline constexpr double attack_divisor = 480000.0;
inline constexpr double attack_per_ms = attack_divisor / time_constant_numerator; // 24
// The shortest attack the detector follows; the exponent at this time is stored rather than
// computed.
inline constexpr double attack_floor_ms = 0.87;
inline constexpr double attack_floor_exponent = 0.020799544152454587;
// Release: 20000 / (t ln 10) x release_scale x release_unit, the program's scale with its
// decimal (not exact 2^-23) last factor.
inline constexpr double release_scale = 1.8200432260266182;
inline constexpr double release_unit = 1.19209289550781e-07;

// The release coefficient of `release_ms`, in the DSP program's order of operations.
constexpr double release_coefficient(double release_ms)
{
    const double d = release_ms * ln10;
    double r = time_constant_numerator / d;
    r = r * release_scale;
    r = r * release_unit;
    return r;
}

// The time a release coefficient stands for: t = release_ms_coefficient / coefficient.
inline constexpr double release_ms_coefficient =
    time_constant_numerator * release_scale * release_unit / ln10;

// The longest hold the hold counts take.
inline constexpr uint32_t hold_limit_ms = 2000;

// ---- Gains ------------------------------------------------------------------------------

// The gain the library writes for silence (a mute, an input left out of a mix), and the
// lowest any gain block takes.
inline constexpr double silence_db = -144.0;

// ---- Level readbacks -------------------------------------------------------------------

// The readback path passes the measured signal with +12 dB.
inline constexpr double readback_gain_db = 12.0;
// What a silent readback (and a zero gain in dB) reads as.
inline constexpr double level_floor_db = -96.0;

// ---- Gains ------------------------------------------------------------------------------

// The noise references (the VAD's and the comfort noise) hold their linear gain times sqrt(3).
inline constexpr double noise_gain_factor = 1.7320508075688772;

// ---- The codec's output volume -----------------------------------------------------------

// 1 dB a step: the control's value 0 is -57 dB, its top value +6 dB.
inline constexpr double codec_volume_min_db = -57.0;
inline constexpr double codec_volume_max_db = 6.0;
inline constexpr double codec_volume_step_db = 1.0;
// The control's value for 0 dB, and its top value.
inline constexpr int32_t codec_volume_zero_step =
    static_cast<int32_t>(-codec_volume_min_db / codec_volume_step_db);
inline constexpr int32_t codec_volume_top_step =
    static_cast<int32_t>((codec_volume_max_db - codec_volume_min_db) / codec_volume_step_db);

// ---- Tone generator ----------------------------------------------------------------------

// The tone's phase step is its frequency over half the sample rate.
constexpr double tone_increment(double frequency_hz)
{
    return (frequency_hz + frequency_hz) / dsp_sample_rate_hz;
}
constexpr double tone_frequency_hz(double increment) { return increment * dsp_nyquist_hz; }

// ---- Crossover delay ---------------------------------------------------------------------

// The crossover delay holds at most 28000 samples; the delay written is a share of it.
inline constexpr int32_t xo_delay_max_samples = 28000;
inline constexpr double xo_delay_max_ms =
    static_cast<double>(xo_delay_max_samples) / static_cast<double>(dsp_samples_per_ms);

// ---- Compressors ------------------------------------------------------------------------

struct compressor_curve {
    double threshold_db;
    double ratio;
};

// Indexed by compressor_settings.curve.
inline constexpr std::array<compressor_curve, 6> compressor_curves = {{
    {-20.0, 2.0},
    {-20.0, 4.0},
    {-30.0, 2.0},
    {-30.0, 4.0},
    {-6.0, 6.0},
    {0.0, 1.0},
}};

// The gain table's input levels: -93 dB to +6 dB in steps of 3 dB, one word each.
inline constexpr double compressor_table_first_db = -93.0;
inline constexpr double compressor_table_step_db = 3.0;
inline constexpr size_t compressor_table_points = 34;
static_assert(compressor_table_first_db +
                  compressor_table_step_db * static_cast<double>(compressor_table_points - 1) ==
              6.0);

// The input level of gain-table word `index`.
constexpr double compressor_table_input_db(size_t index)
{
    return compressor_table_step_db * static_cast<double>(index) + compressor_table_first_db;
}

// The cells of compressor type 0 (the low band) and type 1 (the high band).
struct compressor_cells {
    const char *attack;
    const char *hold;
    const char *release;
    const char *table; // compressor_table_points gains, one word each
    const char *pre_gain;
    const char *post_gain;
};

inline constexpr std::array<compressor_cells, 2> compressor_cell_sets = {{
    {"MonoNoPostGain1RMS", "MonoNoPostGain1hold", "MonoNoPostGain1decay", "MonoNoPostGain1",
     "Gain1940AlgNS3", "Gain1940AlgNS1"},
    {"MonoNoPostGain2RMS", "MonoNoPostGain2hold", "MonoNoPostGain2decay", "MonoNoPostGain2",
     "Gain1940AlgNS4", "Gain1940AlgNS2"},
}};

// ---- Soft clip --------------------------------------------------------------------------

// The soft clip takes alpha and its inverse, one word each.
inline constexpr const char *soft_clip_alpha_cell = "SoftClipAlg1alpha";
inline constexpr const char *soft_clip_inverse_cell = "SoftClipAlg1alpham1";

// ---- Block switches ---------------------------------------------------------------------

// A two-input mono mux: input 0 is the block's own path, input 1 its bypass.
struct mux_cells {
    const char *input0;
    const char *input1;
};

// Indexed by dsp_switch; switches without cells are set through their blocks' coefficients.
inline constexpr std::array<mux_cells, DSP_SWITCH_COUNT> switch_muxes = {{
    {nullptr, nullptr},                       // compensation EQ
    {nullptr, nullptr},                       // AUX EQ
    {nullptr, nullptr},                       // preset EQ
    {nullptr, nullptr},                       // dynamic EQ
    {"monomux1940ns5_0", "monomux1940ns5_1"}, // compressor
    {"monomux1940ns8_0", "monomux1940ns8_1"}, // limiter
    {nullptr, nullptr},                       // pass filters
    {nullptr, nullptr},                       // microphone EQ
    {nullptr, nullptr},                       // protection EQ
    {nullptr, nullptr},                       // crossover
    {"monomux1940ns1_0", "monomux1940ns1_1"}, // tone generator routed to DAC
}};

// ---- EQ banks ---------------------------------------------------------------------------
// A cell name of nullptr is an empty slot: this DSP program has no such cell.

// The speaker and microphone banks: the compensation EQ's bands, then the AUX EQ's.
inline constexpr size_t eq_compensation_bands = 5;
inline constexpr size_t eq_aux_bands = 10;
inline constexpr size_t eq_bank_bands = eq_compensation_bands + eq_aux_bands;

// The band numbers inside the names do not follow the indices: 0 to 4 are the compensation EQ,
// 5 to 14 the AUX EQ.
inline constexpr std::array<const char *, eq_bank_bands> speaker_eq_left = {
    "SpEQDBand1", "SpEQBand1",  "SpEQBand2",  "SpEQBand3",  "SpEQBand4",
    "SpEQDBand2", "SpEQBand5",  "SpEQBand6",  "SpEQBand7",  "SpEQBand8",
    "SpEQBand9",  "SpEQBand10", "SpEQBand11", "SpEQBand12", "SpEQBand13",
};
// One output channel: no right speaker bank (its length is what the right-side check refuses
// beyond, should a variant ever have a second output).
inline constexpr std::array<const char *, 10> speaker_eq_right = {};

inline constexpr std::array<const char *, eq_bank_bands> mic_eq_left = {
    "MicEQDLBand1", "MicEQLBand5",  "MicEQLBand6",  "MicEQLBand7",  "MicEQLBand8",
    "MicEQDLBand2", "MicEQLBand3",  "MicEQLBand4",  "MicEQLBand9",  "MicEQLBand10",
    "MicEQLBand11", "MicEQLBand12", "MicEQLBand13", "MicEQLBand14", "MicEQLBand15",
};
inline constexpr std::array<const char *, eq_bank_bands> mic_eq_right = {
    "MicEQDRBand1", "MicEQRBand5",  "MicEQRBand6",  "MicEQRBand7",  "MicEQRBand8",
    "MicEQDRBand2", "MicEQRBand3",  "MicEQRBand4",  "MicEQRBand9",  "MicEQRBand10",
    "MicEQRBand11", "MicEQRBand12", "MicEQRBand13", "MicEQRBand14", "MicEQRBand15",
};

inline constexpr std::array<const char *, 5> preset_eq = {
    "PresetEQDBand1", "PresetEQBand2", "PresetEQBand3", "PresetEQBand4", "PresetEQBand5",
};

inline constexpr std::array<const char *, 2> protection_eq_left = {"SpProtectFilterD1",
                                                                   "SpProtectFilterD2"};
inline constexpr std::array<const char *, 2> protection_eq_right = {};

// This DSP program has no crossover.
inline constexpr size_t crossover_channels = 2;
inline constexpr size_t crossover_bands = 3;
inline constexpr std::array<std::array<const char *, crossover_bands>, crossover_channels>
    crossover_eq = {};

// The dynamic EQ: each bank one cell of eleven biquads back to back.
inline constexpr size_t dynamic_eq_bands = 11;
inline constexpr std::array<const char *, 3> dynamic_eq_banks = {
    "ParamToneIndexAlgFix1_0b0",
    "ParamToneIndexAlgFix2_0b0",
    "ParamToneIndexAlgFix3_0b0",
};
inline constexpr size_t dynamic_eq_bank_bytes = dynamic_eq_bands * biquad_bytes;

// The enhancements' pass filter, behind the speaker's EQ.
inline constexpr std::array<const char *, 1> pass_filters = {"LowCutFilter"};

constexpr bool all_named(const auto &cells)
{
    for (const char *cell : cells) {
        if (cell == nullptr)
            return false;
    }
    return true;
}

static_assert(speaker_eq_left.size() == eq_bank_bands && all_named(speaker_eq_left));
static_assert(mic_eq_left.size() == eq_bank_bands && mic_eq_right.size() == mic_eq_left.size());
static_assert(all_named(mic_eq_left) && all_named(mic_eq_right));
static_assert(all_named(preset_eq) && all_named(protection_eq_left));
static_assert(all_named(dynamic_eq_banks) && all_named(pass_filters));

// The compressor writer writes every one of its cells.
constexpr bool compressor_cells_named()
{
    for (const auto &c : compressor_cell_sets) {
        if (!all_named(std::array{c.attack, c.hold, c.release, c.table, c.pre_gain, c.post_gain}))
            return false;
    }
    return true;
}
static_assert(compressor_cells_named());
// The dynamic EQ bank is one byte control, which holds at most 512 bytes.
static_assert(dynamic_eq_bank_bytes == 220 && dynamic_eq_bank_bytes <= 512);

// ---- The framework's band counts --------------------------------------------------------

// Where vl_vtable.eq_bands counts each EQ block's bands (index 3 is not used).
struct eq_band_slot {
    eq_block block;
    size_t index;
};
inline constexpr std::array<eq_band_slot, 6> eq_band_slots = {{
    {EQ_BLOCK_COMPENSATION, 0},
    {EQ_BLOCK_PRESET, 1},
    {EQ_BLOCK_AUX, 2},
    {EQ_BLOCK_DYNAMIC, 4},
    {EQ_BLOCK_PROTECTION, 5},
    {EQ_BLOCK_CROSSOVER, 6},
}};

inline constexpr size_t no_eq_band_index = VL_VTABLE_EQ_BANDS;

// The eq_bands index of a block, or no_eq_band_index for a block the table does not count.
constexpr size_t eq_band_index(uint32_t block)
{
    for (const auto &slot : eq_band_slots) {
        if (static_cast<uint32_t>(slot.block) == block)
            return slot.index;
    }
    return no_eq_band_index;
}

constexpr bool eq_band_slots_distinct()
{
    for (size_t i = 0; i < eq_band_slots.size(); ++i) {
        if (eq_band_slots[i].index >= VL_VTABLE_EQ_BANDS)
            return false;
        for (size_t j = 0; j < i; ++j) {
            if (eq_band_slots[i].index == eq_band_slots[j].index ||
                eq_band_slots[i].block == eq_band_slots[j].block)
                return false;
        }
    }
    return true;
}
static_assert(eq_band_slots_distinct());

} // namespace vc7e

#endif
