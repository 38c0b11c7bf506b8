// SPDX-License-Identifier: MIT
// What a cell's words mean: dB for gains and mixer weights, ms for times and sample counts, Hz
// for the tone, biquads as the design they fit (type, frequency, gain, Q), enumerated items by
// name. Shared by `controls`, `emu writes`, the saved-state diff and the JSON output.
#ifndef C7ECTL_CELL_DECODE_H
#define C7ECTL_CELL_DECODE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "vantrel/common.h"

namespace c7ectl {

enum class word_format { fixed_523, integer_280, biquads };

// How a byte cell's words are read: as the program's facts say for the cells they name; any
// other cell as biquads when it has the size of one or of a dynamic EQ bank, else as 5.23.
word_format format_of(std::string_view name, size_t byte_count);

enum class cell_meaning {
    plain,          // numbers as they stand
    version,        // the DSP program's version word
    gain,           // linear gain (5.23), shown in dB
    mux,            // a mux input: 1 passes, 0 blocks
    attack,         // attack coefficient, shown as the time in ms
    release,        // release coefficient, shown as the time in ms
    samples,        // a 28.0 sample count at the DSP's rate, shown in ms
    gain_table,     // a compressor's gains on its table's input levels, in dB
    tone_increment, // the tone generator's phase step, shown in Hz
    level,          // a mean-square level readback, shown in dBFS as the library reads it
    count,          // a plain 28.0 counter (the headroom steps)
    biquads,        // one or more biquads
    codec_volume,   // the codec's output volume steps, shown in dB
    codec_switch,
    enumerated,
    integer,
    boolean,
    other,
};

const char *meaning_name(cell_meaning meaning);

// The design a biquad fits, when it fits one of the shapes the library and the console make.
struct biquad_fit {
    std::string shape; // bypass, peaking, low-shelf, high-shelf, high-pass, low-pass, band-pass,
                       // smoothing, or "biquad" when no shape fits
    double frequency_hz = 0.0; // peaking, shelves, passes, band-pass
    double gain_db = 0.0;      // peaking, shelves
    double q = 0.0;            // peaking, passes, band-pass: quality; shelves: slope
    double time_ms = 0.0;      // smoothing: the time constant
    iir_coeffs coeffs{};
};

biquad_fit fit_biquad(const iir_coeffs &coeffs);
// "peaking 1000 Hz +6.00 dB Q 1.00", "high-pass 90 Hz Q 0.71", "bypass", "biquad".
std::string describe_fit(const biquad_fit &fit);

struct decoded_word {
    uint32_t raw = 0;
    double number = 0.0; // the 5.23 number or the 28.0 integer
    double value = 0.0;  // in the meaning's unit (NaN when it has none)
};

struct decoded_cell {
    cell_meaning meaning = cell_meaning::plain;
    const char *unit = "";              // "dB", "ms", "Hz", "dBFS" or empty
    std::vector<decoded_word> words;    // byte cells other than biquads
    std::vector<biquad_fit> biquads;    // biquad cells, in order
    std::vector<double> values_in_unit; // codec volume steps in dB
};

decoded_cell decode_cell(const card_cell &cell);

// The inverse of the decoding: the word's number (5.23 number, 28.0 count, codec volume step)
// for a value in the meaning's unit; NaN when the meaning has no unit to write in (the level
// readback is measured, not set).
double number_for_value(cell_meaning meaning, double value);
// The unit a meaning's values are in ("dB", "ms", "Hz", "dBFS") or empty.
const char *meaning_unit(cell_meaning meaning);

// One line per control (biquad banks continue on indented lines): the raw numbers first, the
// decoded values in parentheses, e.g. "Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)".
std::string format_cell(const card_cell &cell);
// The decoded values alone, e.g. "-6.00 dB", "peaking 1000 Hz +6.00 dB Q 1.00".
std::string format_value(const card_cell &cell);

} // namespace c7ectl

#endif
