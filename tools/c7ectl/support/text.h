// SPDX-License-Identifier: MIT
// Text the rooms build alike: printf into a string, bytes in hexadecimal.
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
// Two digits a byte, a blank after every `group` bytes (0: no blanks): "00800000 00400000".
std::string hex_bytes(std::span<const uint8_t> bytes, size_t group,
                      hex_case letters = hex_case::upper);

} // namespace c7ectl

#endif
