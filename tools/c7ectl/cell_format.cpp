// SPDX-License-Identifier: MIT
// One line per control for the `controls` listing, values decoded by the cell's format.
#include "cell_format.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "words.h"

namespace c7ectl {

namespace {

// Cells whose words are 28.0 integers: the program's version, sample counts and the headroom
// step counter.
constexpr std::array<std::string_view, 6> integer_cells{
    "DCInpAlg1",
    "DCInpAlg5",
    "MonoNoPostGain1hold",
    "MonoNoPostGain2hold",
    "RMSTableExtRangeFixAlg1hold",
    "ReadBackAlgSigma2004",
};

// The dynamic EQ banks: eleven biquads back to back.
constexpr size_t bank_bytes = 11 * biquad_bytes;

std::string printf_string(const char *format, auto... values)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

std::string describe_biquads(const std::vector<uint8_t> &bytes)
{
    std::string text;
    const std::span<const uint8_t> all(bytes);
    const size_t sections = bytes.size() / biquad_bytes;
    auto section = [&](size_t s) { return all.subspan(s * biquad_bytes, biquad_bytes); };
    for (size_t first = 0; first < sections;) {
        // Runs of identical sections (a bank of bypass biquads) print once.
        size_t last = first;
        while (last + 1 < sections &&
               std::equal(section(first).begin(), section(first).end(), section(last + 1).begin()))
            ++last;
        const iir_coeffs c = decode_biquad(section(first));
        if (sections > 1)
            text += first == last ? printf_string("\n    [%zu]", first)
                                  : printf_string("\n    [%zu-%zu]", first, last);
        text +=
            printf_string(" b0=%.6f b1=%.6f b2=%.6f a1=%.6f a2=%.6f", c.b0, c.b1, c.b2, c.a1, c.a2);
        first = last + 1;
    }
    return text;
}

std::string describe_words(const std::vector<uint8_t> &bytes, word_format format)
{
    std::string text;
    const size_t words = bytes.size() / word_bytes;
    for (size_t i = 0; i < words; ++i) {
        const uint32_t word = word_at(bytes, i);
        if (format == word_format::integer_280)
            text += printf_string(" %" PRIu32 " (0x%" PRIX32 ")", word, word);
        else
            text += printf_string(" %.6f", decode_523(word));
    }
    if (bytes.size() % word_bytes != 0)
        text += printf_string(" (+%zu odd bytes)", bytes.size() % word_bytes);
    return text;
}

} // namespace

word_format format_of(std::string_view name, size_t byte_count)
{
    for (auto integer : integer_cells) {
        if (integer == name)
            return word_format::integer_280;
    }
    if (byte_count == biquad_bytes || byte_count == bank_bytes)
        return word_format::biquads;
    return word_format::fixed_523;
}

std::string format_cell(const card_cell &cell)
{
    std::string line = cell.name;
    switch (cell.type) {
    case cell_type::bytes: {
        const word_format format = format_of(cell.name, cell.bytes.size());
        line += printf_string(" [bytes %zu]", cell.bytes.size());
        if (format == word_format::biquads)
            line += " biquad" + describe_biquads(cell.bytes);
        else if (format == word_format::integer_280)
            line += " 28.0" + describe_words(cell.bytes, format);
        else
            line += " 5.23" + describe_words(cell.bytes, format);
        break;
    }
    case cell_type::integer:
        line += printf_string(" [integer %u, %ld..%ld]", cell.count, cell.minimum, cell.maximum);
        for (long v : cell.values)
            line += printf_string(" %ld", v);
        break;
    case cell_type::boolean:
        line += printf_string(" [boolean %u]", cell.count);
        for (long v : cell.values)
            line += v != 0 ? " on" : " off";
        break;
    case cell_type::enumerated:
        line += printf_string(" [enumerated %zu items]", cell.items.size());
        for (long v : cell.values) {
            const bool known = v >= 0 && static_cast<size_t>(v) < cell.items.size();
            line += " " + (known ? cell.items[static_cast<size_t>(v)] : std::to_string(v));
        }
        break;
    case cell_type::other:
        line += " [other]";
        break;
    }
    return line;
}

} // namespace c7ectl
