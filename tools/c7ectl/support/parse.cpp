// SPDX-License-Identifier: MIT
// Splitting command lines into words and reading numbers from them, strictly.
#include "support/parse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace c7ectl {

std::vector<std::vector<std::string>> split_line(std::string_view line)
{
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    bool in_word = false;
    char quote = '\0'; // the open quote, ' or "
    auto end_word = [&] {
        if (in_word)
            commands.back().push_back(word);
        word.clear();
        in_word = false;
    };
    for (char c : line) {
        if (quote != '\0') {
            if (c == quote)
                quote = '\0';
            else
                word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == '#') {
            break;
        } else if (c == ';') {
            end_word();
            commands.emplace_back();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            end_word();
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quote != '\0')
        throw usage_error(std::string("unterminated quote (") + quote + ")");
    end_word();
    std::vector<std::vector<std::string>> result;
    for (auto &command : commands) {
        if (!command.empty())
            result.push_back(std::move(command));
    }
    return result;
}

std::optional<double> parse_double(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string copy(text);
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parse_int(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string copy(text);
    char *end = nullptr;
    errno = 0;
    // Decimal, or 0x for hexadecimal (version words); a leading zero is not octal.
    const size_t digits = (copy[0] == '-' || copy[0] == '+') ? 1 : 0;
    const bool hex = copy.size() > digits + 2 && copy[digits] == '0' &&
                     (copy[digits + 1] == 'x' || copy[digits + 1] == 'X');
    const long long value = std::strtoll(copy.c_str(), &end, hex ? 16 : 10);
    if (end == copy.c_str() || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::optional<bool> parse_switch(std::string_view text)
{
    if (text == "on" || text == "true" || text == "yes" || text == "1")
        return true;
    if (text == "off" || text == "false" || text == "no" || text == "0")
        return false;
    return std::nullopt;
}

std::string format_number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

arg_reader::arg_reader(const std::vector<std::string> &words, std::string_view usage)
    : words_(words), usage_(usage)
{
}

void arg_reader::fail(const std::string &message) const
{
    throw usage_error(words_.at(0) + ": " + message);
}

void arg_reader::fail_with_usage(const std::string &message) const
{
    throw usage_error(words_.at(0) + ": " + message + " (usage: " + usage_ + ")");
}

std::string_view arg_reader::peek() const
{
    return more() ? std::string_view(words_[next_]) : std::string_view();
}

std::string arg_reader::word(std::string_view what)
{
    if (!more())
        fail_with_usage("missing " + std::string(what));
    return words_[next_++];
}

double arg_reader::number(std::string_view what)
{
    const std::string text = word(what);
    const auto value = parse_double(text);
    if (!value)
        fail(std::string(what) + " '" + text + "' is not a number");
    return *value;
}

int64_t arg_reader::integer(std::string_view what, int64_t minimum, int64_t maximum)
{
    const std::string text = word(what);
    const auto value = parse_int(text);
    if (!value)
        fail(std::string(what) + " '" + text + "' is not an integer");
    if (*value < minimum || *value > maximum)
        fail(std::string(what) + " " + text + " is outside " + std::to_string(minimum) + " to " +
             std::to_string(maximum));
    return *value;
}

bool arg_reader::on_off(std::string_view what)
{
    const std::string text = word(what);
    const auto value = parse_switch(text);
    if (!value)
        fail(std::string(what) + " '" + text + "' is not on or off");
    return *value;
}

double arg_reader::number_in(std::string_view what, const vl_range &range, std::string_view unit)
{
    const double value = number(what);
    const double minimum = range.kind == VL_RANGE_INT ? range.min_int : range.min;
    const double maximum = range.kind == VL_RANGE_INT ? range.max_int : range.max;
    if (value < minimum || value > maximum)
        fail(std::string(what) + " " + format_number(value) + " " + std::string(unit) +
             " is outside the port's range " + format_number(minimum) + " to " +
             format_number(maximum) + " " + std::string(unit));
    return value;
}

int32_t arg_reader::integer_in(std::string_view what, const vl_range &range, std::string_view unit)
{
    const int64_t minimum =
        range.kind == VL_RANGE_INT ? range.min_int : static_cast<int64_t>(std::ceil(range.min));
    const int64_t maximum =
        range.kind == VL_RANGE_INT ? range.max_int : static_cast<int64_t>(std::floor(range.max));
    const std::string text = word(what);
    const auto value = parse_int(text);
    if (!value)
        fail(std::string(what) + " '" + text + "' is not an integer");
    if (*value < minimum || *value > maximum)
        fail(std::string(what) + " " + text + " " + std::string(unit) +
             " is outside the port's range " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + " " + std::string(unit));
    return static_cast<int32_t>(*value);
}

bool arg_reader::flag(std::string_view name)
{
    for (size_t i = next_; i < words_.size(); ++i) {
        if (words_[i] == name) {
            words_.erase(words_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void arg_reader::done() const
{
    if (more())
        fail_with_usage("unexpected argument '" + words_[next_] + "'");
}

} // namespace c7ectl
