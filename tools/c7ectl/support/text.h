// SPDX-License-Identifier: MIT
// Text the rooms build alike: printf into a string, bytes in hexadecimal, the time now.
#ifndef C7ECTL_SUPPORT_TEXT_H
#define C7ECTL_SUPPORT_TEXT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace c7ectl {

std::string printf_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string vprintf_string(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

enum class hex_case { upper, lower };
// How hex_bytes lays bytes out: two digits a byte, `group_gap` after every `group` bytes (0: no
// groups), `byte_gap` between the others.
struct hex_layout {
    size_t group = 0;
    const char *byte_gap = "";
    const char *group_gap = " ";
    hex_case letters = hex_case::upper;
};
// "00800000 00400000" with {.group = 4}; "00 80 00 00 | 00 40 ..." with {4, " ", " | "}.
std::string hex_bytes(std::span<const uint8_t> bytes, const hex_layout &layout = {});

// The time now in UTC, as a saved file states it: "2027-01-04T07:00:00Z".
std::string utc_now();

} // namespace c7ectl

#endif
