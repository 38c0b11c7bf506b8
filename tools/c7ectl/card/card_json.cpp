// SPDX-License-Identifier: MIT
// The card's controls as JSON, and the differences between two snapshots.
#include "card/card_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "card/cell_decode.h"
#include "card/words.h"
#include "support/json.h"
#include "support/text.h"

namespace c7ectl {

namespace {

std::optional<cell_type> type_from(const char *name)
{
    for (cell_type t : {cell_type::bytes, cell_type::integer, cell_type::boolean,
                        cell_type::enumerated, cell_type::other}) {
        if (std::string(cell_type_name(t)) == name)
            return t;
    }
    return std::nullopt;
}

// Words of four bytes apart, as the DSP reads them.
std::string hex_words(const std::vector<uint8_t> &bytes)
{
    return hex_bytes(bytes, {.group = word_bytes});
}

bool parse_hex(const char *text, std::vector<uint8_t> &out)
{
    out.clear();
    int high = -1;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == ' ')
            continue;
        int v = -1;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

// JSON has no infinity: a silent gain is null.
json_t *number_or_null(double value)
{
    return std::isfinite(value) ? json_real(value) : json_null();
}

json_t *decoded_json(const card_cell &cell)
{
    const decoded_cell d = decode_cell(cell);
    json_t *list = json_array();
    if (d.meaning == cell_meaning::biquads) {
        for (const auto &fit : d.biquads) {
            json_t *b = json_object();
            json_object_set_new(b, "shape", json_string(fit.shape.c_str()));
            if (fit.shape != "bypass" && fit.shape != "biquad" && fit.shape != "smoothing")
                json_object_set_new(b, "frequency", number_or_null(fit.frequency_hz));
            if (fit.shape == "peaking" || fit.shape.ends_with("shelf"))
                json_object_set_new(b, "gain", number_or_null(fit.gain_db));
            if (fit.shape.ends_with("shelf"))
                json_object_set_new(b, "slope", number_or_null(fit.q));
            else if (fit.shape != "bypass" && fit.shape != "biquad" && fit.shape != "smoothing")
                json_object_set_new(b, "q", number_or_null(fit.q));
            if (fit.shape == "smoothing")
                json_object_set_new(b, "timeConstantMs", number_or_null(fit.time_ms));
            for (const auto &[key, v] :
                 {std::pair{"b0", fit.coeffs.b0}, std::pair{"b1", fit.coeffs.b1},
                  std::pair{"b2", fit.coeffs.b2}, std::pair{"a1", fit.coeffs.a1},
                  std::pair{"a2", fit.coeffs.a2}})
                json_object_set_new(b, key, json_real(v));
            json_array_append_new(list, b);
        }
    } else if (!d.values_in_unit.empty()) {
        for (double v : d.values_in_unit)
            json_array_append_new(list, number_or_null(v));
    } else if (cell.type == cell_type::enumerated) {
        for (long v : cell.values) {
            const bool known = v >= 0 && static_cast<size_t>(v) < cell.items.size();
            json_array_append_new(list,
                                  known ? json_string(cell.items[static_cast<size_t>(v)].c_str())
                                        : json_null());
        }
    } else {
        for (const auto &w : d.words)
            json_array_append_new(list, number_or_null(std::isnan(w.value) ? w.number : w.value));
    }
    return list;
}

} // namespace

json_t *cell_to_json(const card_cell &cell)
{
    json_t *c = json_object();
    const decoded_cell d = decode_cell(cell);
    json_object_set_new(c, "name", json_string(cell.name.c_str()));
    json_object_set_new(c, "type", json_string(cell_type_name(cell.type)));
    json_object_set_new(c, "count", json_integer(cell.count));
    if (cell.type == cell_type::bytes) {
        json_object_set_new(c, "bytes", json_string(hex_words(cell.bytes).c_str()));
    } else if (cell.type != cell_type::other) {
        json_t *values = json_array();
        for (long v : cell.values)
            json_array_append_new(values, json_integer(v));
        json_object_set_new(c, "values", values);
    }
    if (cell.type == cell_type::integer) {
        json_object_set_new(c, "min", json_integer(cell.minimum));
        json_object_set_new(c, "max", json_integer(cell.maximum));
    }
    if (cell.type == cell_type::enumerated) {
        json_t *items = json_array();
        for (const auto &item : cell.items)
            json_array_append_new(items, json_string(item.c_str()));
        json_object_set_new(c, "items", items);
    }
    json_object_set_new(c, "meaning", json_string(meaning_name(d.meaning)));
    if (d.unit[0] != '\0')
        json_object_set_new(c, "unit", json_string(d.unit));
    json_object_set_new(c, "decoded", decoded_json(cell));
    json_object_set_new(c, "text", json_string(format_value(cell).c_str()));
    return c;
}

json_t *snapshot_to_json(const card_snapshot &snapshot, const std::string &card)
{
    json_t *root = json_object();
    json_object_set_new(root, "card", json_string(card.c_str()));
    json_t *controls = json_array();
    for (const auto &cell : snapshot.cells)
        json_array_append_new(controls, cell_to_json(cell));
    json_object_set_new(root, "controls", controls);
    return root;
}

namespace {

// The lines where the top-level "card" key and each element of the top-level "controls" array
// begin. Jansson gives no positions of the values it parsed, so the text (valid JSON by then)
// is walked once more.
class json_lines {
  public:
    explicit json_lines(const std::string &text) : text_(text) {}
    int card = 0;
    std::vector<int> controls;

    void scan()
    {
        blank();
        if (peek() != '{')
            return;
        ++at_;
        while (blank(), peek() == '"') {
            const int key_line = line_;
            const std::string key = string_text();
            blank();
            ++at_; // ':'
            blank();
            if (key == "card")
                card = key_line;
            if (key == "controls" && peek() == '[') {
                ++at_;
                while (blank(), peek() != ']' && peek() != '\0') {
                    controls.push_back(line_);
                    value();
                    blank();
                    if (peek() == ',')
                        ++at_;
                }
                ++at_;
            } else {
                value();
            }
            blank();
            if (peek() == ',')
                ++at_;
        }
    }

  private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void blank()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            line_ += text_[at_] == '\n';
            ++at_;
        }
    }
    // The string's text between its quotes, escapes left as they are.
    std::string string_text()
    {
        const size_t from = ++at_;
        while (at_ < text_.size() && text_[at_] != '"')
            at_ += text_[at_] == '\\' ? 2u : 1u;
        const std::string raw = text_.substr(from, at_ - from);
        ++at_;
        return raw;
    }
    void value()
    {
        const char c = peek();
        if (c == '"') {
            string_text();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            while (blank(), peek() != close && peek() != '\0') {
                value();
                blank();
                if (peek() == ':' || peek() == ',')
                    ++at_;
            }
            ++at_;
        } else {
            while (at_ < text_.size() &&
                   std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos)
                ++at_;
        }
    }

    const std::string &text_;
    size_t at_ = 0;
    int line_ = 1;
};

} // namespace

std::optional<saved_state> snapshot_from_json(const std::string &text, std::string &error,
                                              int &error_line)
{
    error_line = 0;
    json_error_t err{};
    // A key given twice in one object is as ambiguous as a control listed twice.
    json_ptr root(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &err));
    if (!root) {
        error = "line " + std::to_string(err.line) + ", column " + std::to_string(err.column) +
                ": " + err.text;
        return std::nullopt;
    }
    const json_t *controls = json_object_get(root.get(), "controls");
    if (!json_is_array(controls)) {
        error = "no \"controls\" array";
        return std::nullopt;
    }
    json_lines lines(text);
    lines.scan();
    const auto line_of = [&](size_t i) {
        return i < lines.controls.size() ? lines.controls[i] : 0;
    };
    saved_state saved;
    if (const json_t *card = json_object_get(root.get(), "card"); json_is_string(card)) {
        saved.card = json_string_value(card);
        saved.card_line = lines.card;
    }
    card_snapshot &snapshot = saved.snapshot;
    for (size_t i = 0; i < json_array_size(controls); ++i) {
        const json_t *c = json_array_get(controls, i);
        const std::string where = "controls[" + std::to_string(i) + "]";
        const json_t *name = json_object_get(c, "name");
        const json_t *type = json_object_get(c, "type");
        if (!json_is_string(name) || !json_is_string(type)) {
            error = where + ": needs a \"name\" and a \"type\"";
            return std::nullopt;
        }
        card_cell cell;
        cell.name = json_string_value(name);
        const auto t = type_from(json_string_value(type));
        if (!t) {
            error = where + ": unknown type '" + json_string_value(type) + "'";
            return std::nullopt;
        }
        cell.type = *t;
        if (cell.type == cell_type::bytes) {
            const json_t *bytes = json_object_get(c, "bytes");
            if (!json_is_string(bytes) || !parse_hex(json_string_value(bytes), cell.bytes)) {
                error = where + " (" + cell.name + "): \"bytes\" must be hex digits";
                return std::nullopt;
            }
            cell.count = static_cast<unsigned int>(cell.bytes.size());
        } else if (cell.type != cell_type::other) {
            const json_t *values = json_object_get(c, "values");
            if (!json_is_array(values)) {
                error = where + " (" + cell.name + "): needs \"values\"";
                return std::nullopt;
            }
            for (size_t v = 0; v < json_array_size(values); ++v) {
                const json_t *value = json_array_get(values, v);
                if (!json_is_integer(value)) {
                    error = where + " (" + cell.name + "): values must be integers";
                    return std::nullopt;
                }
                cell.values.push_back(static_cast<long>(json_integer_value(value)));
            }
            cell.count = static_cast<unsigned int>(cell.values.size());
        }
        // Which of two entries, or of a count and the values, is meant cannot be told: the
        // file is refused rather than read one way by one command and another by the next. A
        // kernel card may hold two controls of one name (snd-aloop's PCM controls, one a
        // device), which the console names alike: two such entries that agree are one setting.
        const auto [first, added] = saved.entries.try_emplace(cell.name);
        if (!added) {
            const card_cell *earlier = snapshot.find(cell.name);
            if (earlier != nullptr && earlier->type == cell.type && earlier->bytes == cell.bytes &&
                earlier->values == cell.values)
                continue;
            error_line = line_of(i);
            error = cell.name + " is listed again (first at line " +
                    std::to_string(first->second.line) + "): which entry holds it is ambiguous";
            return std::nullopt;
        }
        first->second.line = line_of(i);
        const json_t *count = json_object_get(c, "count");
        if (count != nullptr && cell.type != cell_type::other &&
            (!json_is_integer(count) || json_integer_value(count) != json_int_t{cell.count})) {
            error_line = line_of(i);
            error = cell.name + ": \"count\" says " +
                    (json_is_integer(count) ? std::to_string(json_integer_value(count))
                                            : std::string("no number")) +
                    ", the entry holds " + std::to_string(cell.count) +
                    (cell.type == cell_type::bytes ? " bytes" : " values");
            return std::nullopt;
        }
        const json_t *items = json_object_get(c, "items");
        first->second.states_items = json_is_array(items);
        for (size_t k = 0; k < json_array_size(items); ++k) {
            const json_t *item = json_array_get(items, k);
            cell.items.emplace_back(json_is_string(item) ? json_string_value(item) : "?");
        }
        cell.minimum = static_cast<long>(json_integer_value(json_object_get(c, "min")));
        cell.maximum = static_cast<long>(json_integer_value(json_object_get(c, "max")));
        snapshot.cells.push_back(std::move(cell));
    }
    return saved;
}

std::vector<cell_change> diff_snapshots(const card_snapshot &before, const card_snapshot &after)
{
    std::vector<cell_change> changes;
    for (const auto &b : before.cells) {
        const card_cell *a = after.find(b.name);
        // Item lists that differ (both given) give the same index another meaning.
        const bool other_items =
            a != nullptr && !a->items.empty() && !b.items.empty() && a->items != b.items;
        if (a == nullptr || a->type != b.type || a->bytes != b.bytes || a->values != b.values ||
            other_items)
            changes.push_back({b.name, &b, a});
    }
    for (const auto &a : after.cells) {
        if (before.find(a.name) == nullptr)
            changes.push_back({a.name, nullptr, &a});
    }
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const cell_change &x, const cell_change &y) { return natural_less(x.name, y.name); });
    return changes;
}

namespace {

std::string short_value(const card_cell &cell)
{
    const std::string decoded = format_value(cell);
    if (!decoded.empty())
        return decoded;
    std::string text;
    if (cell.type == cell_type::bytes) {
        // Plain 5.23 or 28.0 numbers, as `controls` shows them.
        char number[32];
        for (const auto &w : decode_cell(cell).words) {
            std::snprintf(number, sizeof number, "%.6g", w.number);
            text += (text.empty() ? "" : " ") + std::string(number);
        }
        return text.empty() ? hex_words(cell.bytes) : text;
    }
    for (long v : cell.values)
        text += (text.empty() ? "" : " ") + std::to_string(v);
    if (cell.type == cell_type::boolean) {
        text.clear();
        for (long v : cell.values)
            text += std::string(text.empty() ? "" : " ") + (v != 0 ? "on" : "off");
    }
    return text;
}

} // namespace

std::string format_change(const cell_change &change)
{
    if (change.before == nullptr)
        return "  " + change.name + ": (absent) -> " + short_value(*change.after);
    if (change.after == nullptr)
        return "  " + change.name + ": " + short_value(*change.before) + " -> (absent)";
    std::string before = short_value(*change.before);
    std::string after = short_value(*change.after);
    // Decoded values can agree where the words differ by a step: show the words as well.
    if (before == after && change.before->type == cell_type::bytes) {
        before += " [" + hex_words(change.before->bytes) + "]";
        after += " [" + hex_words(change.after->bytes) + "]";
    }
    return "  " + change.name + ": " + before + " -> " + after;
}

} // namespace c7ectl
