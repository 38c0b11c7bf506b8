// SPDX-License-Identifier: MIT
// What a cell's words mean, as the program's facts say by the cell's name, and the line
// `controls` prints for it.
#include "card/cell_decode.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "card/biquad_design.h"
#include "card/words.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "support/text.h"

namespace c7ectl {

namespace {

constexpr double sample_rate_hz = vc7e::dsp_sample_rate_hz;
constexpr double samples_per_ms = static_cast<double>(vc7e::dsp_samples_per_ms);
// Tolerance of a fitted design against the cell's words: a few 5.23 steps.
constexpr double fit_tolerance = 4e-6;

// The gain table's telling points: its first, last and two between.
constexpr size_t gain_table_stride = (vc7e::compressor_table_points - 1) / 3;
static_assert(gain_table_stride * 3 == vc7e::compressor_table_points - 1);

cell_meaning meaning_of(vc7e::cell_quantity quantity)
{
    using q = vc7e::cell_quantity;
    switch (quantity) {
    case q::plain:
        return cell_meaning::plain;
    case q::version:
        return cell_meaning::version;
    case q::gain:
        return cell_meaning::gain;
    case q::mux:
        return cell_meaning::mux;
    case q::attack:
        return cell_meaning::attack;
    case q::release:
        return cell_meaning::release;
    case q::samples:
        return cell_meaning::samples;
    case q::gain_table:
        return cell_meaning::gain_table;
    case q::tone_increment:
        return cell_meaning::tone_increment;
    case q::level:
        return cell_meaning::level;
    case q::count:
        return cell_meaning::count;
    case q::biquads:
        return cell_meaning::biquads;
    }
    return cell_meaning::plain;
}

// What the program's facts say the cell holds; a cell they do not name holds plain numbers.
cell_meaning byte_meaning(std::string_view name)
{
    const vc7e::cell_fact *fact = vc7e::find_cell_fact(name);
    return fact != nullptr ? meaning_of(fact->quantity) : cell_meaning::plain;
}

bool named_in(std::string_view name, const auto &cells)
{
    return std::find(cells.begin(), cells.end(), name) != cells.end();
}

const char *unit_of(cell_meaning meaning)
{
    switch (meaning) {
    case cell_meaning::gain:
    case cell_meaning::gain_table:
    case cell_meaning::codec_volume:
        return "dB";
    case cell_meaning::attack:
    case cell_meaning::release:
    case cell_meaning::samples:
        return "ms";
    case cell_meaning::tone_increment:
        return "Hz";
    case cell_meaning::level:
        return "dBFS";
    default:
        return "";
    }
}

double gain_db(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -INFINITY; }

double value_in_unit(cell_meaning meaning, double number)
{
    switch (meaning) {
    case cell_meaning::gain:
    case cell_meaning::gain_table:
        return gain_db(std::fabs(number));
    case cell_meaning::attack:
        // The coefficient is e^(1/(attack_per_ms t)) - 1.
        return number > 0.0 ? 1.0 / (vc7e::attack_per_ms * std::log1p(number)) : INFINITY;
    case cell_meaning::release:
        return number > 0.0 ? vc7e::release_ms_coefficient / number : INFINITY;
    case cell_meaning::samples:
        return number / samples_per_ms;
    case cell_meaning::tone_increment:
        return vc7e::tone_frequency_hz(number);
    case cell_meaning::level:
        return number > 0.0 ? gain_db(std::sqrt(number)) - vc7e::readback_gain_db
                            : vc7e::level_floor_db;
    default:
        return NAN;
    }
}

bool near(const iir_coeffs &a, const iir_coeffs &b)
{
    return std::fabs(a.b0 - b.b0) < fit_tolerance && std::fabs(a.b1 - b.b1) < fit_tolerance &&
           std::fabs(a.b2 - b.b2) < fit_tolerance && std::fabs(a.a1 - b.a1) < fit_tolerance &&
           std::fabs(a.a2 - b.a2) < fit_tolerance;
}

// Designs the shape again from the fitted parameters: the fit holds only when the words agree.
bool confirm(const iir_coeffs &c, filter_shape shape, double f, double gain, double q)
{
    if (!std::isfinite(f) || !std::isfinite(gain) || !std::isfinite(q))
        return false;
    std::string error;
    const iir_coeffs again = design_biquad({shape, f, gain, q}, error);
    return error.empty() && near(c, again);
}

double frequency_of(double w0) { return w0 * sample_rate_hz / (2.0 * std::numbers::pi); }

bool fit_shelf(const iir_coeffs &c, biquad_fit &fit)
{
    // A low shelf has its gain at DC and 0 dB at Nyquist; a high shelf the other way round.
    const double dc = (c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2);
    const double nyquist = (c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2);
    for (const bool low : {true, false}) {
        const double far = low ? nyquist : dc;
        const double gain = low ? dc : nyquist;
        if (std::fabs(far - 1.0) > 1e-4 || !(gain > 0.0) || std::fabs(gain - 1.0) < 1e-6)
            continue;
        const double a = std::sqrt(gain);
        // The denominator of either shelf, with s = +1 (low) or -1 (high) on the cos
        // terms: a0 = (A+1) + s(A-1)cos + 2 sqrt(A) alpha, a1 = -2s((A-1) + s(A+1)cos) ...
        const double s = low ? 1.0 : -1.0;
        // a1 / (1 + a2) = -s((A-1) + s(A+1)cos) / ((A+1) + s(A-1)cos) = -k
        const double k = -s * c.a1 / (1.0 + c.a2);
        const double cos_w0 = (k * (a + 1.0) - (a - 1.0)) / (s * ((a + 1.0) - k * (a - 1.0)));
        if (!(cos_w0 > -1.0 && cos_w0 < 1.0))
            continue;
        const double a0 = 2.0 * ((a + 1.0) + s * (a - 1.0) * cos_w0) / (1.0 + c.a2);
        const double alpha = (1.0 - c.a2) * a0 / (4.0 * std::sqrt(a));
        const double w0 = std::acos(cos_w0);
        const double half_sin = std::sin(w0) / 2.0;
        // alpha = sin/2 sqrt((A + 1/A)(1/S - 1) + 2)
        const double root = (alpha / half_sin) * (alpha / half_sin);
        const double slope = 1.0 / ((root - 2.0) / (a + 1.0 / a) + 1.0);
        const double f = frequency_of(w0);
        const double db = 20.0 * std::log10(gain);
        if (confirm(c, low ? filter_shape::low_shelf : filter_shape::high_shelf, f, db, slope)) {
            fit.shape = low ? "low-shelf" : "high-shelf";
            fit.frequency_hz = f;
            fit.gain_db = db;
            fit.q = slope;
            return true;
        }
    }
    return false;
}

} // namespace

double number_for_value(cell_meaning meaning, double value)
{
    switch (meaning) {
    case cell_meaning::gain:
    case cell_meaning::gain_table:
        return std::isinf(value) && value < 0 ? 0.0 : std::pow(10.0, value / 20.0);
    // The inverses of value_in_unit's readings.
    case cell_meaning::attack:
        return value > 0.0 ? std::expm1(1.0 / (vc7e::attack_per_ms * value)) : NAN;
    case cell_meaning::release:
        return value > 0.0 ? vc7e::release_ms_coefficient / value : NAN;
    case cell_meaning::samples:
        return std::round(value * samples_per_ms);
    case cell_meaning::tone_increment:
        return vc7e::tone_increment(value);
    case cell_meaning::codec_volume:
        return std::round((value - vc7e::codec_volume_min_db) / vc7e::codec_volume_step_db);
    default:
        return NAN;
    }
}

const char *meaning_unit(cell_meaning meaning) { return unit_of(meaning); }

const char *meaning_name(cell_meaning meaning)
{
    switch (meaning) {
    case cell_meaning::plain:
        return "plain";
    case cell_meaning::version:
        return "version";
    case cell_meaning::gain:
        return "gain";
    case cell_meaning::mux:
        return "mux";
    case cell_meaning::attack:
        return "attack";
    case cell_meaning::release:
        return "release";
    case cell_meaning::samples:
        return "samples";
    case cell_meaning::gain_table:
        return "gain-table";
    case cell_meaning::tone_increment:
        return "tone-frequency";
    case cell_meaning::level:
        return "level";
    case cell_meaning::count:
        return "count";
    case cell_meaning::biquads:
        return "biquads";
    case cell_meaning::codec_volume:
        return "codec-volume";
    case cell_meaning::codec_switch:
        return "codec-switch";
    case cell_meaning::enumerated:
        return "enumerated";
    case cell_meaning::integer:
        return "integer";
    case cell_meaning::boolean:
        return "boolean";
    case cell_meaning::other:
        return "other";
    }
    return "?";
}

word_format format_of(std::string_view name, size_t byte_count)
{
    const bool biquad_sized = byte_count > 0 && byte_count % biquad_bytes == 0;
    if (const vc7e::cell_fact *fact = vc7e::find_cell_fact(name)) {
        switch (fact->format) {
        case vc7e::cell_format::integer_280:
            return word_format::integer_280;
        case vc7e::cell_format::biquads:
            // A variant whose cell is not made of biquads shows its words as they stand.
            return biquad_sized ? word_format::biquads : word_format::fixed_523;
        case vc7e::cell_format::fixed_523:
            return word_format::fixed_523;
        }
    }
    // A cell the facts do not name: biquads when it has the size of one or of a bank.
    if (byte_count == biquad_bytes || byte_count == vc7e::dynamic_eq_bank_bytes)
        return word_format::biquads;
    return word_format::fixed_523;
}

biquad_fit fit_biquad(const iir_coeffs &c)
{
    biquad_fit fit;
    fit.coeffs = c;
    fit.shape = "biquad";
    if (near(c, vc7e::biquad_bypass)) {
        fit.shape = "bypass";
        return fit;
    }
    // One pole, unity gain at DC: the library's smoothing filters.
    if (std::fabs(c.b1) < fit_tolerance && std::fabs(c.b2) < fit_tolerance &&
        std::fabs(c.a2) < fit_tolerance && c.a1 < 0.0 && c.a1 > -1.0 &&
        std::fabs(c.b0 - (1.0 + c.a1)) < fit_tolerance) {
        fit.shape = "smoothing";
        fit.time_ms = -1000.0 / (sample_rate_hz * std::log(-c.a1));
        return fit;
    }
    // The poles of the cookbook forms: a1 = -2 cos w0 / (1 + alpha), a2 = (1 - alpha) / (1 +
    // alpha), with alpha divided by A for the peaking form.
    const double alpha = (1.0 - c.a2) / (1.0 + c.a2);
    const double cos_w0 = -c.a1 / (1.0 + c.a2);
    if (alpha > 0.0 && cos_w0 > -1.0 && cos_w0 < 1.0) {
        const double w0 = std::acos(cos_w0);
        const double f = frequency_of(w0);
        const double q = std::sin(w0) / (2.0 * alpha);
        if (confirm(c, filter_shape::high_pass, f, 0.0, q)) {
            fit.shape = "high-pass";
            fit.frequency_hz = f;
            fit.q = q;
            return fit;
        }
        if (confirm(c, filter_shape::low_pass, f, 0.0, q)) {
            fit.shape = "low-pass";
            fit.frequency_hz = f;
            fit.q = q;
            return fit;
        }
        // The level filter's band-pass: 0 dB at its centre, b1 = 0, b2 = -b0 = -alpha / a0.
        if (std::fabs(c.b1) < fit_tolerance && std::fabs(c.b0 + c.b2) < fit_tolerance &&
            std::fabs(c.b0 - alpha / (1.0 + alpha)) < fit_tolerance) {
            fit.shape = "band-pass";
            fit.frequency_hz = f;
            fit.q = q;
            return fit;
        }
        // Peaking: b0 = (1 + alpha A) / (1 + alpha / A), and the poles give alpha / A.
        const double alpha_a = c.b0 * (1.0 + alpha) - 1.0;
        if (alpha_a > 0.0) {
            const double a = std::sqrt(alpha_a / alpha);
            const double peak_q = std::sin(w0) / (2.0 * alpha * a);
            const double db = 40.0 * std::log10(a);
            if (confirm(c, filter_shape::peaking, f, db, peak_q)) {
                fit.shape = "peaking";
                fit.frequency_hz = f;
                fit.gain_db = db;
                fit.q = peak_q;
                return fit;
            }
        }
    }
    fit_shelf(c, fit);
    return fit;
}

std::string describe_fit(const biquad_fit &fit)
{
    if (fit.shape == "bypass" || fit.shape == "biquad")
        return fit.shape;
    if (fit.shape == "smoothing")
        return printf_string("smoothing, time constant %.3g ms", fit.time_ms);
    if (fit.shape == "peaking")
        return printf_string("peaking %.0f Hz %+.2f dB Q %.2f", fit.frequency_hz, fit.gain_db,
                             fit.q);
    if (fit.shape == "low-shelf" || fit.shape == "high-shelf")
        return printf_string("%s %.0f Hz %+.2f dB S %.2f", fit.shape.c_str(), fit.frequency_hz,
                             fit.gain_db, fit.q);
    return printf_string("%s %.0f Hz Q %.2f", fit.shape.c_str(), fit.frequency_hz, fit.q);
}

decoded_cell decode_cell(const card_cell &cell)
{
    decoded_cell d;
    switch (cell.type) {
    case cell_type::bytes: {
        const word_format format = format_of(cell.name, cell.bytes.size());
        if (format == word_format::biquads) {
            d.meaning = cell_meaning::biquads;
            const std::span<const uint8_t> all(cell.bytes);
            for (size_t s = 0; s + biquad_bytes <= all.size(); s += biquad_bytes)
                d.biquads.push_back(fit_biquad(decode_biquad(all.subspan(s, biquad_bytes))));
            break;
        }
        d.meaning = byte_meaning(cell.name);
        d.unit = unit_of(d.meaning);
        for (size_t i = 0; i < cell.bytes.size() / word_bytes; ++i) {
            decoded_word w;
            w.raw = word_at(cell.bytes, i);
            w.number =
                format == word_format::integer_280 ? static_cast<double>(w.raw) : decode_523(w.raw);
            // Bits above the 28 a 5.23 word has, other than its sign: no number the DSP reads.
            if (format == word_format::fixed_523 && !is_523_word(w.raw))
                w.number = NAN;
            w.value = std::isnan(w.number) ? NAN : value_in_unit(d.meaning, w.number);
            d.words.push_back(w);
        }
        break;
    }
    case cell_type::integer:
        d.meaning = cell_meaning::integer;
        // The codec's output volume: its steps from the bottom of its range.
        if (named_in(cell.name, vc7e::codec_volume_controls) && cell.minimum == 0 &&
            cell.maximum == vc7e::codec_volume_top_step) {
            d.meaning = cell_meaning::codec_volume;
            d.unit = "dB";
            for (long v : cell.values)
                d.values_in_unit.push_back(static_cast<double>(v) * vc7e::codec_volume_step_db +
                                           vc7e::codec_volume_min_db);
        }
        break;
    case cell_type::boolean:
        d.meaning = named_in(cell.name, vc7e::codec_switch_controls) ? cell_meaning::codec_switch
                                                                     : cell_meaning::boolean;
        break;
    case cell_type::enumerated:
        d.meaning = cell_meaning::enumerated;
        break;
    case cell_type::other:
        d.meaning = cell_meaning::other;
        break;
    }
    return d;
}

namespace {

std::string unit_text(double value, const char *unit)
{
    if (std::isnan(value))
        return "?";
    if (std::isinf(value))
        return value < 0 ? std::string("-inf ") + unit : std::string("inf ") + unit;
    return printf_string("%.2f %s", value, unit);
}

std::string describe_biquads(const card_cell &cell, const decoded_cell &d)
{
    std::string text;
    const std::span<const uint8_t> all(cell.bytes);
    const size_t sections = d.biquads.size();
    auto section = [&](size_t s) { return all.subspan(s * biquad_bytes, biquad_bytes); };
    for (size_t first = 0; first < sections;) {
        // Runs of identical sections (a bank of bypass biquads) print once.
        size_t last = first;
        while (last + 1 < sections &&
               std::equal(section(first).begin(), section(first).end(), section(last + 1).begin()))
            ++last;
        const biquad_fit &fit = d.biquads[first];
        const iir_coeffs &c = fit.coeffs;
        if (sections > 1)
            text += first == last ? printf_string("\n    [%zu]", first)
                                  : printf_string("\n    [%zu-%zu]", first, last);
        text +=
            printf_string(" b0=%.6f b1=%.6f b2=%.6f a1=%.6f a2=%.6f", c.b0, c.b1, c.b2, c.a1, c.a2);
        if (fit.shape != "biquad")
            text += " (" + describe_fit(fit) + ")";
        first = last + 1;
    }
    return text;
}

std::string describe_words(const card_cell &cell, const decoded_cell &d)
{
    const bool integer = format_of(cell.name, cell.bytes.size()) == word_format::integer_280;
    std::string text;
    for (const auto &w : d.words) {
        if (integer)
            text += printf_string(" %" PRIu32 " (0x%" PRIX32 ")", w.raw, w.raw);
        else if (std::isnan(w.number))
            text += " [" + word_hex(w.raw) + ": not a 5.23 word]";
        else
            text += printf_string(" %.6f", w.number);
    }
    if (cell.bytes.size() % word_bytes != 0)
        text += printf_string(" (+%zu odd bytes)", cell.bytes.size() % word_bytes);
    const std::string decoded = format_value(cell);
    if (!decoded.empty())
        text += " (" + decoded + ")";
    return text;
}

} // namespace

std::string format_value(const card_cell &cell)
{
    const decoded_cell d = decode_cell(cell);
    std::string text;
    auto add = [&](const std::string &part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    switch (d.meaning) {
    case cell_meaning::biquads:
        for (const auto &fit : d.biquads)
            add(describe_fit(fit));
        break;
    case cell_meaning::version:
        for (const auto &w : d.words)
            add(printf_string("version %" PRIX32, w.raw));
        break;
    case cell_meaning::mux:
        for (const auto &w : d.words)
            add(w.number == 1.0 ? "on" : w.number == 0.0 ? "off" : printf_string("%g", w.number));
        break;
    case cell_meaning::gain_table: {
        // Input levels -93, -90, ... +6 dB: the gain of a few telling points.
        for (size_t i = 0; i < d.words.size(); i += gain_table_stride)
            add(printf_string("%+.0f dB in: %s", vc7e::compressor_table_input_db(i),
                              unit_text(d.words[i].value, "dB").c_str()));
        break;
    }
    case cell_meaning::gain:
    case cell_meaning::attack:
    case cell_meaning::release:
    case cell_meaning::samples:
    case cell_meaning::tone_increment:
    case cell_meaning::level:
        for (const auto &w : d.words)
            add(unit_text(w.value, d.unit));
        break;
    case cell_meaning::codec_volume:
        for (double v : d.values_in_unit)
            add(unit_text(v, "dB"));
        break;
    case cell_meaning::enumerated:
        for (long v : cell.values) {
            const bool known = v >= 0 && static_cast<size_t>(v) < cell.items.size();
            add(known ? cell.items[static_cast<size_t>(v)] : std::to_string(v));
        }
        break;
    default:
        break;
    }
    return text;
}

std::string format_cell(const card_cell &cell)
{
    std::string line = cell.name;
    switch (cell.type) {
    case cell_type::bytes: {
        const decoded_cell d = decode_cell(cell);
        const word_format format = format_of(cell.name, cell.bytes.size());
        line += printf_string(" [bytes %zu]", cell.bytes.size());
        if (format == word_format::biquads)
            line += " biquad" + describe_biquads(cell, d);
        else if (format == word_format::integer_280)
            line += " 28.0" + describe_words(cell, d);
        else
            line += " 5.23" + describe_words(cell, d);
        break;
    }
    case cell_type::integer: {
        line += printf_string(" [integer %u, %ld..%ld]", cell.count, cell.minimum, cell.maximum);
        for (long v : cell.values)
            line += printf_string(" %ld", v);
        const std::string decoded = format_value(cell);
        if (!decoded.empty())
            line += " (" + decoded + ")";
        break;
    }
    case cell_type::boolean:
        line += printf_string(" [boolean %u]", cell.count);
        for (long v : cell.values)
            line += v != 0 ? " on" : " off";
        break;
    case cell_type::enumerated: {
        std::string items;
        for (const auto &item : cell.items)
            items += (items.empty() ? "" : " | ") + item;
        line += printf_string(" [enumerated %zu items: ", cell.items.size()) + items + "]";
        for (long v : cell.values) {
            const bool known = v >= 0 && static_cast<size_t>(v) < cell.items.size();
            line += " " + (known ? cell.items[static_cast<size_t>(v)] : std::to_string(v));
        }
        break;
    }
    case cell_type::other:
        line += " [other]";
        break;
    }
    return line;
}

} // namespace c7ectl
