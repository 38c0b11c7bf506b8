// SPDX-License-Identifier: MIT
// Values for one control, checked as the card would refuse them, before anything is written.
#include "card/cell_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "card/cell_decode.h"
#include "card/words.h"
#include "support/text.h"

namespace c7ectl {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::vector<std::string> split_values(const std::vector<std::string> &words)
{
    std::vector<std::string> values;
    // An empty piece ("1,,2", "1,") stays, to be refused as no value.
    for (const auto &w : words) {
        size_t start = 0;
        while (start <= w.size()) {
            const size_t comma = std::min(w.find(',', start), w.size());
            values.push_back(w.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return values;
}

// strtol's base 0 as amixer reads numbers: 0x12 is hexadecimal; a leading zero stays decimal.
std::optional<long> parse_long(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    const size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const bool hex = text.size() > sign + 2 && text[sign] == '0' && lower(text[sign + 1]) == 'x';
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<long> parse_boolean(const std::string &text)
{
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), lower);
    if (t == "on" || t == "true" || t == "yes" || t == "1")
        return 1;
    if (t == "off" || t == "false" || t == "no" || t == "0")
        return 0;
    return std::nullopt;
}

std::optional<long> parse_item(const card_cell &shape, const std::string &text)
{
    for (size_t i = 0; i < shape.items.size(); ++i) {
        if (equal_ignoring_case(shape.items[i], text))
            return static_cast<long>(i);
    }
    const auto index = parse_long(text);
    if (index && *index >= 0 && static_cast<size_t>(*index) < shape.items.size())
        return index;
    return std::nullopt;
}

std::string item_list(const card_cell &shape)
{
    std::string list;
    for (const auto &item : shape.items)
        list += (list.empty() ? "'" : ", '") + item + "'";
    return list;
}

// A decimal number with nothing after it; strtod's hexadecimal and inf/nan words are left to
// the forms that name them.
std::optional<double> parse_decimal(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "-6dB" as -6 when the text ends in the unit (any case); nothing when it does not.
std::optional<double> number_with_unit(const std::string &text, std::string_view unit)
{
    if (unit.empty() || text.size() <= unit.size())
        return std::nullopt;
    const std::string_view tail = std::string_view(text).substr(text.size() - unit.size());
    if (!equal_ignoring_case(tail, unit))
        return std::nullopt;
    std::string number = text.substr(0, text.size() - unit.size());
    while (!number.empty() && number.back() == ' ')
        number.pop_back();
    if (number == "-inf" && unit == "dB")
        return -INFINITY;
    return parse_decimal(number);
}

// amixer's forms for an integer control: N, N%, NdB (with a dB scale), each relative with a
// trailing + or -. Nothing with `error` empty when the text is none of them (the caller then
// says what the control takes); `error` set when it is one the control cannot take.
std::optional<long> parse_integer_form(const card_cell &shape, size_t channel,
                                       const std::string &text, std::string &error)
{
    std::string body = text;
    int relative = 0;
    if (body.size() > 1 && (body.back() == '+' || body.back() == '-')) {
        relative = body.back() == '+' ? 1 : -1;
        body.pop_back();
    }
    const long current = channel < shape.values.size() ? shape.values[channel] : shape.minimum;
    const double span = static_cast<double>(shape.maximum - shape.minimum);
    std::optional<long> value;
    if (body.size() > 1 && body.back() == '%') {
        const auto percent = parse_decimal(body.substr(0, body.size() - 1));
        if (!percent)
            return std::nullopt;
        // As amixer: rint(percent x (max - min) / 100), above the minimum when absolute.
        const auto steps = static_cast<long>(std::rint(*percent * span * 0.01));
        value = relative != 0 ? current + relative * steps : shape.minimum + steps;
    } else if (const auto db = number_with_unit(body, "dB")) {
        const decoded_cell d = decode_cell(shape);
        if (d.meaning != cell_meaning::codec_volume) {
            error = "'" + text + "': the control has no dB scale";
            return std::nullopt;
        }
        const double now = static_cast<double>(current) - number_for_value(d.meaning, 0.0);
        const double wanted = relative != 0 ? now + relative * *db : *db;
        value = static_cast<long>(number_for_value(d.meaning, wanted));
    } else if (relative != 0) {
        const auto steps = parse_long(body);
        if (!steps)
            return std::nullopt;
        value = current + relative * *steps;
    } else {
        return parse_long(body);
    }
    // A relative step stops at the range's end, as amixer's does.
    if (relative != 0)
        value = std::clamp(*value, shape.minimum, shape.maximum);
    return value;
}

// One 28.0 or 5.23 word of a byte cell from a value in the cell's numbers or its unit.
std::optional<uint32_t> parse_word(const card_cell &shape, const std::string &text,
                                   std::string &error)
{
    const decoded_cell d = decode_cell(shape);
    const bool integer = format_of(shape.name, shape.bytes.size()) == word_format::integer_280;
    const char *unit = meaning_unit(d.meaning);
    double number = 0.0;
    if (const auto plain = integer ? std::optional<double>{} : parse_decimal(text)) {
        number = *plain;
    } else if (const auto count = integer ? parse_long(text) : std::nullopt) {
        number = static_cast<double>(*count);
    } else if (const auto in_unit = number_with_unit(text, unit)) {
        number = number_for_value(d.meaning, *in_unit);
        if (std::isnan(number)) {
            error = "'" + text + "' is no value a " + unit + " word can be written from";
            return std::nullopt;
        }
    } else {
        error = "'" + text + "' is not " +
                (integer ? std::string("a 28.0 integer") : std::string("a 5.23 number")) +
                (*unit != '\0' && !std::isnan(number_for_value(d.meaning, 1.0))
                     ? std::string(" or a value in ") + unit
                     : std::string());
        return std::nullopt;
    }
    if (integer) {
        // The DSP's 28.0 words hold 0 .. 2^28 - 1 here: counts and the version word.
        constexpr double top = 268435455.0;
        if (number < 0.0 || number > top || number != std::round(number)) {
            error = "'" + text + "' is " + printf_string("%g", number) +
                    ", which no 28.0 word holds (a whole number in 0..268435455)";
            return std::nullopt;
        }
        return static_cast<uint32_t>(number);
    }
    if (!fits_523_word(number)) {
        error = "'" + text + "' is " + printf_string("%g", number) +
                ", which no 5.23 word holds (-16 <= x < 16)";
        return std::nullopt;
    }
    return word_523_as_written(number);
}

// Values one a word for a byte cell of 5.23 or 28.0 words: `texts` has one a word, or one.
std::optional<card_cell> cell_with_words(const card_cell &shape,
                                         const std::vector<std::string> &texts, std::string &error)
{
    const size_t words = shape.bytes.size() / word_bytes;
    if (texts.size() != words && texts.size() != 1) {
        error = "'" + shape.name + "' takes " + std::to_string(shape.bytes.size()) +
                " bytes or " + std::to_string(words) + (words == 1 ? " value" : " values") +
                ", not " + std::to_string(texts.size());
        return std::nullopt;
    }
    card_cell cell = shape;
    for (size_t i = 0; i < words; ++i) {
        const auto word = parse_word(shape, texts[texts.size() == 1 ? 0 : i], error);
        if (!word) {
            error = "'" + shape.name + "': " + error;
            return std::nullopt;
        }
        for (size_t b = 0; b < word_bytes; ++b)
            cell.bytes[i * word_bytes + b] = static_cast<uint8_t>(*word >> (8 * (3 - b)));
    }
    return cell;
}

// A byte cell that holds 5.23 or 28.0 words (not biquads) and a whole number of them.
bool holds_words(const card_cell &shape)
{
    return shape.type == cell_type::bytes && !shape.bytes.empty() &&
           shape.bytes.size() % word_bytes == 0 &&
           format_of(shape.name, shape.bytes.size()) != word_format::biquads;
}

// One value of the control's type; empty optional and `error` set when it is not one.
std::optional<long> parse_one(const card_cell &shape, size_t channel, const std::string &text,
                              std::string &error)
{
    switch (shape.type) {
    case cell_type::integer: {
        const auto v = parse_integer_form(shape, channel, text, error);
        if (!v && !error.empty())
            return std::nullopt;
        if (!v || *v < shape.minimum || *v > shape.maximum) {
            error = "'" + text + "' is not an integer in " + std::to_string(shape.minimum) + ".." +
                    std::to_string(shape.maximum);
            return std::nullopt;
        }
        return v;
    }
    case cell_type::boolean: {
        const auto v = parse_boolean(text);
        if (!v)
            error = "'" + text + "' is not on/off, true/false, yes/no or 1/0";
        return v;
    }
    case cell_type::enumerated: {
        const auto v = parse_item(shape, text);
        if (!v)
            error = "'" + text + "' is not one of the items " + item_list(shape);
        return v;
    }
    case cell_type::bytes: {
        const auto v = parse_long(text);
        if (!v || *v < 0 || *v > 255) {
            error = "'" + text + "' is not a byte (0x00..0xff or 0..255)";
            return std::nullopt;
        }
        return v;
    }
    case cell_type::other:
        break;
    }
    error = "its type cannot be written from the console";
    return std::nullopt;
}

} // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return lower(x) == lower(y); }) != text.end();
}

const card_cell *find_named(const card_snapshot &card, const std::string &name, std::string &error)
{
    if (const card_cell *exact = card.find(name))
        return exact;
    const card_cell *found = nullptr;
    for (const auto &cell : card.cells) {
        if (!equal_ignoring_case(cell.name, name))
            continue;
        if (found != nullptr) {
            error = "'" + name + "' names both '" + found->name + "' and '" + cell.name +
                    "' (give the name's case)";
            return nullptr;
        }
        found = &cell;
    }
    if (found == nullptr)
        error = "no control '" + name + "'";
    return found;
}

std::optional<control_address> parse_control_address(const std::string &text, std::string &error)
{
    static constexpr std::array<std::string_view, 6> keys{"numid",  "iface",  "name",
                                                          "index", "device", "subdevice"};
    auto key_at = [&](size_t at) -> std::string_view {
        for (const auto key : keys) {
            if (text.compare(at, key.size(), key) == 0 && text.size() > at + key.size() &&
                text[at + key.size()] == '=')
                return key;
        }
        return {};
    };
    control_address address;
    if (key_at(0).empty()) {
        address.name = text;
        return address;
    }
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view key = key_at(at);
        if (key.empty()) {
            error = "'" + text.substr(at) + "' is not numid=, iface=, name=, index=, device= or "
                    "subdevice=";
            return std::nullopt;
        }
        at += key.size() + 1;
        // A comma ends the value only before another key: a name may hold commas.
        size_t end = at;
        while (end < text.size() && !(text[end] == ',' && !key_at(end + 1).empty()))
            ++end;
        std::string value = text.substr(at, end - at);
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        at = end < text.size() ? end + 1 : end;
        if (key == "name") {
            address.name = value;
            continue;
        }
        if (key == "iface") {
            std::string upper = value;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](char c) { return static_cast<char>(std::toupper(c)); });
            address.iface = upper;
            continue;
        }
        const auto number = parse_long(value);
        if (!number || *number < 0 || *number > 0xFFFFFFFFL) {
            error = "'" + std::string(key) + "=" + value + "' is not a whole number";
            return std::nullopt;
        }
        const auto n = static_cast<unsigned int>(*number);
        if (key == "numid")
            address.numid = n;
        else if (key == "index")
            address.index = n;
        else if (key == "device")
            address.device = n;
        else
            address.subdevice = n;
    }
    return address;
}

const control_id *find_addressed(const std::vector<control_id> &controls,
                                 const control_address &address, std::string &error)
{
    auto others_match = [&](const control_id &c) {
        return (!address.numid || c.numid == *address.numid) &&
               (!address.iface || c.iface == *address.iface) &&
               (!address.index || c.index == *address.index) &&
               (!address.device || c.device == *address.device) &&
               (!address.subdevice || c.subdevice == *address.subdevice);
    };
    std::string shown = address.name.value_or("");
    if (address.numid)
        shown = "numid=" + std::to_string(*address.numid) + (shown.empty() ? "" : ",name=" + shown);
    const control_id *found = nullptr;
    for (const bool exact : {true, false}) {
        for (const auto &c : controls) {
            if (!others_match(c))
                continue;
            if (address.name && !(exact ? c.name == *address.name
                                        : equal_ignoring_case(c.name, *address.name)))
                continue;
            if (found != nullptr) {
                error = "'" + shown + "' names both '" + found->name + "' and '" + c.name + "'" +
                        (exact ? " (give its index or numid)" : " (give the name's case)");
                return nullptr;
            }
            found = &c;
        }
        if (found != nullptr)
            return found;
    }
    error = "no control '" + shown + "'";
    return nullptr;
}

std::string describe_words_written(const card_cell &cell)
{
    if (!holds_words(cell))
        return {};
    const bool integer = format_of(cell.name, cell.bytes.size()) == word_format::integer_280;
    std::string text;
    for (size_t i = 0; i < cell.bytes.size() / word_bytes; ++i) {
        const uint32_t word = word_at(cell.bytes, i);
        text += (text.empty() ? "" : ", ") +
                (integer           ? printf_string("28.0 %" PRIu32, word)
                 : is_523_word(word) ? printf_string("5.23 %.6f", decode_523(word))
                                     : std::string("no 5.23 word")) +
                " (" + word_hex(word) + ")";
    }
    return text;
}

std::optional<card_cell> cell_with_values(const card_cell &shape,
                                          const std::vector<std::string> &words, std::string &error)
{
    const std::vector<std::string> texts = split_values(words);
    // A byte for every byte is raw bytes, as before; any other count is a word's values.
    if (holds_words(shape) && texts.size() != shape.bytes.size())
        return cell_with_words(shape, texts, error);
    const size_t count = shape.type == cell_type::bytes ? shape.bytes.size() : shape.count;
    const bool one_for_all = texts.size() == 1 && shape.type != cell_type::bytes;
    if (texts.empty() || (texts.size() != count && !one_for_all)) {
        error = "'" + shape.name + "' takes " + std::to_string(count) +
                (shape.type == cell_type::bytes ? " bytes" : " values") + ", not " +
                std::to_string(texts.size());
        return std::nullopt;
    }
    std::vector<long> values;
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto v = parse_one(shape, i, texts[i], error);
        if (!v) {
            error = "'" + shape.name + "': " + error;
            return std::nullopt;
        }
        values.push_back(*v);
    }
    card_cell cell = shape;
    if (shape.type == cell_type::bytes) {
        std::transform(values.begin(), values.end(), cell.bytes.begin(),
                       [](long v) { return static_cast<uint8_t>(v); });
    } else {
        cell.values.assign(count, values.front());
        if (!one_for_all)
            cell.values = values;
    }
    return cell;
}

} // namespace c7ectl
