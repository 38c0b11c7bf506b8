// SPDX-License-Identifier: MIT
// The program's cells beside the EQ banks, the compressors and the switches of facts.h: gains,
// mixers, the codec's controls, the level readbacks, the detectors and fixed filters. And, for
// every cell of the program the library reaches, what it holds: its word format and the
// quantity its words stand for. The writers and readers take their names from here, and the
// console decodes a cell by looking it up in cell_facts.
#ifndef VC7E_FACTS_CELLS_H
#define VC7E_FACTS_CELLS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "facts/facts.h"

namespace vc7e {

// ---- Gains ------------------------------------------------------------------------------

// The output gain by output channel, which the master gain readback reads too; the second
// channel has no cell in this DSP program.
inline constexpr std::array<const char *, 2> output_gain_cells = {"Gain1940AlgNS6", nullptr};

// Three input gain blocks in series.
inline constexpr std::array<const char *, 3> input_gain_blocks = {
    "Gain1940AlgNS8", "Gain1940AlgNS10", "Gain1940AlgNS12"};

inline constexpr const char *comfort_noise_cell = "Gain1940AlgNS5";

// The crossover gain by channel; this DSP program has no crossover.
inline constexpr std::array<const char *, 2> xo_gain_cells = {nullptr, nullptr};

// ---- Mixers -----------------------------------------------------------------------------
// Rows are outputs, columns logical inputs; nullptr where this DSP program has no cell.

inline constexpr size_t mixer_rows = 2;

inline constexpr size_t mode_mixer_inputs = 4;
inline constexpr std::array<std::array<const char *, mode_mixer_inputs>, mixer_rows> mode_mixer = {{
    {"NxNMixer1940Alg1_00_00", "NxNMixer1940Alg1_00_01", "NxNMixer1940Alg1_00_02",
     "NxNMixer1940Alg1_00_03"},
    {nullptr, nullptr, nullptr, nullptr},
}};

inline constexpr size_t mic_mixer_inputs = 2;
inline constexpr std::array<std::array<const char *, mic_mixer_inputs>, mixer_rows> mic_mixer = {{
    {"NxNMixer1940Alg3_00_00", "NxNMixer1940Alg3_00_01"},
    {"NxNMixer1940Alg3_01_00", "NxNMixer1940Alg3_01_01"},
}};

inline constexpr size_t loopback_mixer_inputs = 5;
inline constexpr std::array<std::array<const char *, loopback_mixer_inputs>, mixer_rows>
    loopback_mixer = {{
        {"NxNMixer1940Alg4_00_00", "NxNMixer1940Alg4_00_01", "NxNMixer1940Alg4_00_02", nullptr,
         nullptr},
        {"NxNMixer1940Alg4_01_00", "NxNMixer1940Alg4_01_01", "NxNMixer1940Alg4_01_02", nullptr,
         nullptr},
    }};

// Input 6 is column 05 and input 9 column 04.
inline constexpr size_t readback_mixer_inputs = 11;
inline constexpr std::array<std::array<const char *, readback_mixer_inputs>, mixer_rows>
    readback_mixer = {{
        {"NxNMixer1940Alg2_00_00", "NxNMixer1940Alg2_00_01", "NxNMixer1940Alg2_00_02",
         "NxNMixer1940Alg2_00_03", nullptr, nullptr, "NxNMixer1940Alg2_00_05", nullptr, nullptr,
         "NxNMixer1940Alg2_00_04", nullptr},
        {},
    }};

// ---- Tone generator ---------------------------------------------------------------------

inline constexpr const char *tone_on_cell = "sin_lookupAlg19401ison";
inline constexpr const char *tone_increment_cell = "sin_lookupAlg19401increment";

// ---- The codec's own controls -----------------------------------------------------------

// The output volume and its switch, both channels written at once.
inline constexpr size_t codec_channels = 2;
inline constexpr std::array<const char *, 2> codec_volume_controls = {"Headphone Playback Volume",
                                                                      "Lineout Playback Volume"};
inline constexpr std::array<const char *, 2> codec_switch_controls = {"Headphone Playback Switch",
                                                                      "Lineout Playback Switch"};

// The codec's routing around the DSP: the item of each mux with the DSP in the path, and
// without it.
inline constexpr const char *codec_output_mux = "DAC Playback Mux";
inline constexpr const char *codec_input_mux = "Capture Mux";
struct dsp_mode_items {
    const char *output;
    const char *input;
};
inline constexpr dsp_mode_items dsp_in_path = {"DSP", "DSP"};
inline constexpr dsp_mode_items dsp_bypassed = {"AIFIN", "Decimator"};

// The input selector, and its item for the digital microphones.
inline constexpr const char *codec_input_select = "Input Select";
inline constexpr const char *codec_digital_input_item = "DMIC";

// ---- Program version and source selector ------------------------------------------------

inline constexpr const char *version_cell = "DCInpAlg1";

// Input 0 carries the echo-cancelled signal, input 1 the plain audio.
inline constexpr mux_cells source_mux = {"monomux1940ns6_0", "monomux1940ns6_1"};

// ---- Level readbacks --------------------------------------------------------------------

// By channel; this DSP program has no right-channel readback.
inline constexpr std::array<const char *, 2> level_cells = {"ReadBackAlgSigma2009", nullptr};
// The headroom counter: its last byte counts steps of headroom_step_db.
inline constexpr const char *headroom_cell = "ReadBackAlgSigma2004";
inline constexpr double headroom_step_db = 3.0;

// ---- Detectors and fixed filters --------------------------------------------------------

// The dynamic EQ's level detector: its weighting biquad, its table and its time constants.
struct detector_cells {
    const char *weighting;
    const char *table;
    const char *attack;
    const char *hold;
    const char *release;
};
inline constexpr detector_cells dynamic_eq_detector = {
    "LdWeightEQD1", "RMSTableExtRangeFixAlg1", "RMSTableExtRangeFixAlg1RMS",
    "RMSTableExtRangeFixAlg1hold", "RMSTableExtRangeFixAlg1decay"};

// The readback's level filter.
inline constexpr const char *level_filter_cell = "RbLFilter";

// The VAD: its hang time (samples), its noise reference and its high-pass filters.
struct vad_cell_names {
    const char *hang_time;
    const char *noise_ref;
    std::array<const char *, 2> high_pass;
};
inline constexpr vad_cell_names vad_cells = {
    "DCInpAlg5", "Gain1940AlgNS7", {"VadHpf", "VadHpfSpRef"}};

// The smoothing filters of the VAD's slew and of the level.
inline constexpr const char *ema_vad_slew_cell = "EMAVadSlew";
inline constexpr const char *ema_level_cell = "EMAFilterLF";

// The compressors' crossover: low-pass and high-pass, two sections each.
inline constexpr std::array<const char *, 2> compressor_xo_low = {"XOLow1", "XOLow2"};
inline constexpr std::array<const char *, 2> compressor_xo_high = {"XOHigh1", "XOHigh2"};

// The cells of the limiter with delay, in write order. This DSP program has none of them.
inline constexpr size_t limiter_cell_count = 15;
inline constexpr std::array<const char *, limiter_cell_count> limiter_cells = {};

// The crossover bypass detector: index cell and second cell. Not in this DSP program.
inline constexpr std::array<const char *, 2> xo_bypass_cells = {};

// ---- What every cell holds --------------------------------------------------------------

enum class cell_format : uint8_t {
    fixed_523,   // 5.23 words
    integer_280, // 28.0 words
    biquads,     // biquad_bytes each: b0, b1, b2, -a1, -a2 as 5.23 words
};

enum class cell_quantity : uint8_t {
    plain,          // numbers as they stand
    version,        // the DSP program's version word
    gain,           // a linear gain
    mux,            // a mux input: 1 passes, 0 blocks
    attack,         // an attack coefficient
    release,        // a release coefficient
    samples,        // a count of samples at the DSP's rate
    gain_table,     // a compressor's gains on its input grid
    tone_increment, // the tone generator's phase step
    level,          // a mean-square level readback
    count,          // a plain counter (the headroom steps)
    biquads,        // one or more biquads
};

struct cell_fact {
    const char *name;
    cell_format format;
    cell_quantity quantity;
};

namespace cells_detail {

using f = cell_format;
using q = cell_quantity;

// Calls `each(name, format, quantity)` for every cell of the tables, empty slots included.
template <typename Each> constexpr void for_each_cell(Each &&each)
{
    const auto all = [&](const auto &cells, f format, q quantity) {
        for (const char *cell : cells)
            each(cell, format, quantity);
    };
    const auto rows = [&](const auto &matrix, f format, q quantity) {
        for (const auto &row : matrix)
            all(row, format, quantity);
    };

    each(version_cell, f::integer_280, q::version);

    all(speaker_eq_left, f::biquads, q::biquads);
    all(speaker_eq_right, f::biquads, q::biquads);
    all(mic_eq_left, f::biquads, q::biquads);
    all(mic_eq_right, f::biquads, q::biquads);
    all(preset_eq, f::biquads, q::biquads);
    all(protection_eq_left, f::biquads, q::biquads);
    all(protection_eq_right, f::biquads, q::biquads);
    rows(crossover_eq, f::biquads, q::biquads);
    all(dynamic_eq_banks, f::biquads, q::biquads);
    all(pass_filters, f::biquads, q::biquads);
    all(compressor_xo_low, f::biquads, q::biquads);
    all(compressor_xo_high, f::biquads, q::biquads);
    each(level_filter_cell, f::biquads, q::biquads);
    all(vad_cells.high_pass, f::biquads, q::biquads);
    each(ema_vad_slew_cell, f::biquads, q::biquads);
    each(ema_level_cell, f::biquads, q::biquads);

    for (const auto &mux : switch_muxes) {
        each(mux.input0, f::fixed_523, q::mux);
        each(mux.input1, f::fixed_523, q::mux);
    }
    each(source_mux.input0, f::fixed_523, q::mux);
    each(source_mux.input1, f::fixed_523, q::mux);

    for (const auto &c : compressor_cell_sets) {
        each(c.attack, f::fixed_523, q::attack);
        each(c.hold, f::integer_280, q::samples);
        each(c.release, f::fixed_523, q::release);
        each(c.table, f::fixed_523, q::gain_table);
        each(c.pre_gain, f::fixed_523, q::gain);
        each(c.post_gain, f::fixed_523, q::gain);
    }
    each(soft_clip_alpha_cell, f::fixed_523, q::plain);
    each(soft_clip_inverse_cell, f::fixed_523, q::plain);

    each(dynamic_eq_detector.weighting, f::biquads, q::biquads);
    each(dynamic_eq_detector.table, f::fixed_523, q::plain);
    each(dynamic_eq_detector.attack, f::fixed_523, q::attack);
    each(dynamic_eq_detector.hold, f::integer_280, q::samples);
    each(dynamic_eq_detector.release, f::fixed_523, q::release);

    each(vad_cells.hang_time, f::integer_280, q::samples);
    each(vad_cells.noise_ref, f::fixed_523, q::gain);

    all(output_gain_cells, f::fixed_523, q::gain);
    all(input_gain_blocks, f::fixed_523, q::gain);
    each(comfort_noise_cell, f::fixed_523, q::gain);
    all(xo_gain_cells, f::fixed_523, q::gain);
    rows(mode_mixer, f::fixed_523, q::gain);
    rows(mic_mixer, f::fixed_523, q::gain);
    rows(loopback_mixer, f::fixed_523, q::gain);
    rows(readback_mixer, f::fixed_523, q::gain);

    each(tone_on_cell, f::fixed_523, q::mux);
    each(tone_increment_cell, f::fixed_523, q::tone_increment);

    all(level_cells, f::fixed_523, q::level);
    each(headroom_cell, f::integer_280, q::count);
}

constexpr size_t named_cells()
{
    size_t n = 0;
    for_each_cell([&](const char *name, f, q) { n += name != nullptr ? 1 : 0; });
    return n;
}

} // namespace cells_detail

// Every named cell of the tables, once.
inline constexpr auto cell_facts = [] {
    std::array<cell_fact, cells_detail::named_cells()> facts{};
    size_t i = 0;
    cells_detail::for_each_cell([&](const char *name, cell_format format, cell_quantity quantity) {
        if (name != nullptr)
            facts[i++] = {name, format, quantity};
    });
    return facts;
}();

// What the program's cell `name` holds, or nullptr for a cell the library does not reach.
constexpr const cell_fact *find_cell_fact(std::string_view name)
{
    for (const auto &fact : cell_facts) {
        if (name == fact.name)
            return &fact;
    }
    return nullptr;
}

// The readbacks: cells the DSP itself keeps changing, which no request of the library writes.
constexpr bool dsp_writes_itself(std::string_view name)
{
    const cell_fact *fact = find_cell_fact(name);
    return fact != nullptr &&
           (fact->quantity == cell_quantity::level || std::string_view(headroom_cell) == name);
}

// Character by character, stopping at the first difference: the pairwise check stays within
// the compilers' constant-evaluation limits (clang's is the tighter).
constexpr bool same_name(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool cell_facts_distinct()
{
    for (size_t i = 0; i < cell_facts.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (same_name(cell_facts[i].name, cell_facts[j].name))
                return false;
        }
    }
    return true;
}
// A cell in two tables would be written for two purposes.
static_assert(cell_facts_distinct());

} // namespace vc7e

#endif
