// SPDX-License-Identifier: MIT
// Parameter words as printable hex, so a failing comparison shows the bytes.
#ifndef VC7E_TESTS_UTIL_BYTES_H
#define VC7E_TESTS_UTIL_BYTES_H

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string hex_word(const uint8_t *b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return text;
}

#endif
