/* SPDX-License-Identifier: MIT */
/* Formatted string allocation. */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cutils/strutil.h"

extern "C" {

CU_API char *cu_strdup_printf(const char *format, ...)
{
    if (format == nullptr)
        return nullptr;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The library's strings are short ("hw:CARD", two indices): one pass formats them into the
    // stack, and only a longer one is formatted again into its own block.
    char shortcut[128];
    const int length = std::vsnprintf(shortcut, sizeof shortcut, format, args);
    va_end(args);
    char *result = nullptr;
    if (length >= 0) {
        const size_t size = static_cast<size_t>(length) + 1;
        result = static_cast<char *>(std::malloc(size));
        if (result != nullptr) {
            if (size <= sizeof shortcut) {
                std::memcpy(result, shortcut, size);
            } else if (std::vsnprintf(result, size, format, again) != length) {
                std::free(result);
                result = nullptr;
            }
        }
    }
    va_end(again);
    return result;
}

} // extern "C"
