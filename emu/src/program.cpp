/* SPDX-License-Identifier: MIT */
/* The DSP program text: one control a line. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "vantrel_emu/program.h"

namespace emu {
namespace {

struct tokens {
    std::vector<std::string> words;
    std::vector<bool> quoted;
};

bool tokenize(const std::string &line, tokens &out, std::string &error)
{
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        if (ch == '#')
            break;
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        if (ch == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "unterminated quote";
                return false;
            }
            out.words.push_back(line.substr(i + 1, end - i - 1));
            out.quoted.push_back(true);
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
               line[end] != '#' && line[end] != '"')
            ++end;
        out.words.push_back(line.substr(i, end - i));
        out.quoted.push_back(false);
        i = end;
    }
    return true;
}

bool to_long(const std::string &word, long &value)
{
    if (word.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtol(word.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0';
}

int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

bool parse_hex(const std::vector<std::string> &words, size_t first, control &c, std::string &error)
{
    std::string digits;
    for (size_t i = first; i < words.size(); ++i)
        digits += words[i];
    if (digits.size() % 2 != 0) {
        error = "odd number of hex digits";
        return false;
    }
    if (digits.size() / 2 > c.count) {
        error = "more bytes than the control holds";
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_digit(digits[i]);
        int lo = hex_digit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            error = "bad hex digit";
            return false;
        }
        c.bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

} // namespace

bool values_valid(const control &c, const long *values, size_t count)
{
    if (count != c.count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        long v = values[i];
        if (v < c.min || v > c.max)
            return false;
        if (c.type == EMU_TYPE_INTEGER && c.step > 1 && ((v - c.min) % c.step) != 0)
            return false;
    }
    return true;
}

bool parse_control_line(const std::string &line, control &c, std::string &error)
{
    tokens t;
    if (!tokenize(line, t, error))
        return false;
    const auto &w = t.words;
    if (w.size() < 3) {
        error = "expected: TYPE \"NAME\" COUNT ...";
        return false;
    }
    c = control{};
    if (w[0] == "bytes")
        c.type = EMU_TYPE_BYTES;
    else if (w[0] == "integer")
        c.type = EMU_TYPE_INTEGER;
    else if (w[0] == "boolean")
        c.type = EMU_TYPE_BOOLEAN;
    else if (w[0] == "enumerated")
        c.type = EMU_TYPE_ENUMERATED;
    else {
        error = "unknown type '" + w[0] + "'";
        return false;
    }
    if (!t.quoted[1] || w[1].empty() || w[1].size() >= EMU_NAME_MAX) {
        error = "the name must be quoted, not empty, and shorter than 44 bytes";
        return false;
    }
    c.name = w[1];
    long count = 0;
    long limit = c.type == EMU_TYPE_BYTES ? EMU_MAX_BYTES : EMU_MAX_VALUES;
    if (!to_long(w[2], count) || count < 1) {
        error = "bad count '" + w[2] + "'";
        return false;
    }
    if (count > limit) {
        error = "count " + w[2] + " is more than a control holds (" + std::to_string(limit) +
                (c.type == EMU_TYPE_BYTES ? " bytes)" : " values)");
        return false;
    }
    c.count = static_cast<unsigned int>(count);

    size_t i = 3;
    if (c.type == EMU_TYPE_BYTES) {
        c.bytes.assign(c.count, 0);
        if (i == w.size())
            return true;
        if (w[i] != "=") {
            error = "expected '=' before the bytes";
            return false;
        }
        return parse_hex(w, i + 1, c, error);
    }

    if (c.type == EMU_TYPE_INTEGER) {
        if (w.size() < 5 || !to_long(w[3], c.min) || !to_long(w[4], c.max) || c.min > c.max) {
            error = "integer needs MIN MAX";
            return false;
        }
        i = 5;
        if (i < w.size() && w[i] != "=") {
            if (!to_long(w[i], c.step) || c.step < 1) {
                error = "bad step";
                return false;
            }
            ++i;
        }
    } else if (c.type == EMU_TYPE_BOOLEAN) {
        c.min = 0;
        c.max = 1;
    } else {
        while (i < w.size() && t.quoted[i]) {
            if (w[i].size() >= EMU_ITEM_NAME_MAX) {
                error = "item name too long";
                return false;
            }
            c.items.push_back(w[i]);
            ++i;
        }
        if (c.items.empty()) {
            error = "enumerated needs quoted items";
            return false;
        }
        c.min = 0;
        c.max = static_cast<long>(c.items.size()) - 1;
    }

    c.values.assign(c.count, c.min);
    if (i == w.size())
        return true;
    if (w[i] != "=") {
        error = "expected '=' before the values";
        return false;
    }
    ++i;
    size_t given = w.size() - i;
    if (given != 1 && given != c.count) {
        error = "give one value or COUNT values";
        return false;
    }
    for (size_t k = 0; k < c.count; ++k) {
        long v = 0;
        if (!to_long(w[i + (given == 1 ? 0 : k)], v)) {
            error = "bad value";
            return false;
        }
        c.values[k] = v;
    }
    if (!values_valid(c, c.values.data(), c.values.size())) {
        error = "value out of range";
        return false;
    }
    return true;
}

std::string format_program(const program &prog)
{
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const auto &c : prog) {
        switch (c.type) {
        case EMU_TYPE_BYTES:
            out += "bytes";
            break;
        case EMU_TYPE_INTEGER:
            out += "integer";
            break;
        case EMU_TYPE_BOOLEAN:
            out += "boolean";
            break;
        case EMU_TYPE_ENUMERATED:
            out += "enumerated";
            break;
        }
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, falsely) on chained operator+.
        out.append(" \"").append(c.name).append("\" ").append(std::to_string(c.count));
        if (c.type == EMU_TYPE_BYTES) {
            out += " =";
            // By hand rather than by snprintf: a shared card saves the whole program on every
            // change.
            for (size_t i = 0; i < c.bytes.size(); ++i) {
                if (i % 4 == 0)
                    out += ' ';
                out += hex[c.bytes[i] >> 4];
                out += hex[c.bytes[i] & 0xF];
            }
        } else {
            if (c.type == EMU_TYPE_INTEGER)
                out.append(" ")
                    .append(std::to_string(c.min))
                    .append(" ")
                    .append(std::to_string(c.max))
                    .append(" ")
                    .append(std::to_string(c.step));
            for (const auto &item : c.items)
                out.append(" \"").append(item).append("\"");
            out += " =";
            for (long v : c.values)
                out.append(" ").append(std::to_string(v));
        }
        out += "\n";
    }
    return out;
}

bool parse_program(const std::string &text, program &out, std::string &error)
{
    program prog;
    std::set<std::string> names;
    size_t start = 0;
    unsigned line_no = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        ++line_no;
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        control c;
        std::string why;
        if (!parse_control_line(line, c, why)) {
            error = "line " + std::to_string(line_no) + ": " + why;
            return false;
        }
        if (!names.insert(c.name).second) {
            error = "line " + std::to_string(line_no) + ": duplicate control '" + c.name + "'";
            return false;
        }
        prog.push_back(std::move(c));
    }
    out = std::move(prog);
    return true;
}

} // namespace emu
