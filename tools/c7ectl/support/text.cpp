// SPDX-License-Identifier: MIT
// printf into a string, bytes in hexadecimal, the time now.
#include "support/text.h"

#include <cstdio>
#include <ctime>

namespace c7ectl {

std::string printf_string(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vprintf_string(format, args);
    va_end(args);
    return text;
}

std::string vprintf_string(const char *format, va_list args)
{
    // Measured first, so that a long text is whole, not cut at a buffer's size.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string hex_bytes(std::span<const uint8_t> bytes, const hex_layout &layout)
{
    const char *digits =
        layout.letters == hex_case::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += layout.group != 0 && i % layout.group == 0 ? layout.group_gap : layout.byte_gap;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0Fu];
    }
    return text;
}

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace c7ectl
