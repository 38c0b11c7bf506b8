// SPDX-License-Identifier: MIT
// Values for one control, checked as the card would refuse them, before anything is written.
#include "card/cell_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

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

// One value of the control's type; empty optional and `error` set when it is not one.
std::optional<long> parse_one(const card_cell &shape, const std::string &text, std::string &error)
{
    switch (shape.type) {
    case cell_type::integer: {
        const auto v = parse_long(text);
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

std::optional<card_cell> cell_with_values(const card_cell &shape,
                                          const std::vector<std::string> &words, std::string &error)
{
    const std::vector<std::string> texts = split_values(words);
    const size_t count = shape.type == cell_type::bytes ? shape.bytes.size() : shape.count;
    const bool one_for_all = texts.size() == 1 && shape.type != cell_type::bytes;
    if (texts.empty() || (texts.size() != count && !one_for_all)) {
        error = "'" + shape.name + "' takes " + std::to_string(count) +
                (shape.type == cell_type::bytes ? " bytes" : " values") + ", not " +
                std::to_string(texts.size());
        return std::nullopt;
    }
    std::vector<long> values;
    for (const auto &text : texts) {
        const auto v = parse_one(shape, text, error);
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
