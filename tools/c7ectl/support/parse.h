// SPDX-License-Identifier: MIT
// Splitting command lines into words and reading numbers from them, strictly.
#ifndef C7ECTL_PARSE_H
#define C7ECTL_PARSE_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common.h"

namespace c7ectl {

// Bad input from the user: the message says what was wrong; the command does not run.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line into commands: words split at blanks, "double" or 'single' quotes keep blanks (and
// the other quote), ';' ends a
// command, '#' outside quotes starts a comment. Throws usage_error on an open quote.
std::vector<std::vector<std::string>> split_line(std::string_view line);

// Whole-word parses: no trailing characters, finite values only.
std::optional<double> parse_double(std::string_view text);
std::optional<int64_t> parse_int(std::string_view text);
// on/off, true/false, yes/no, 1/0.
std::optional<bool> parse_switch(std::string_view text);

// Reads the arguments of one command in order; every failure is a usage_error that names the
// command and its usage.
class arg_reader {
  public:
    arg_reader(const std::vector<std::string> &words, std::string_view usage);

    bool more() const { return next_ < words_.size(); }
    size_t left() const { return words_.size() - next_; }
    std::string_view peek() const;
    std::string word(std::string_view what);
    double number(std::string_view what);
    int64_t integer(std::string_view what, int64_t minimum, int64_t maximum);
    bool on_off(std::string_view what);
    // The value must lie inside the port table's range (both ends included).
    double number_in(std::string_view what, const vl_range &range, std::string_view unit);
    int32_t integer_in(std::string_view what, const vl_range &range, std::string_view unit);
    // Takes an option word such as "--json" from wherever it stands among the arguments left.
    bool flag(std::string_view name);
    void done() const;
    // A value the command cannot take: "CMD: message", one line.
    [[noreturn]] void fail(const std::string &message) const;
    // Words missing or left over: the message and the command's usage.
    [[noreturn]] void fail_with_usage(const std::string &message) const;

  private:
    std::vector<std::string> words_;
    std::string usage_;
    size_t next_ = 1;
};

std::string format_number(double value);

} // namespace c7ectl

#endif
