// SPDX-License-Identifier: MIT
// String comparisons made by alsa-lib itself, checked but kept out of the fuzzer's comparison
// feedback.
//
// Every element load ranks each element name against alsa-lib's tables of mixer names (about 40
// strncmp calls an element) and sorts the names with strcmp: about 10^4 comparisons per handle,
// on the card's names and alsa-lib's constants, never on input bytes. Through the sanitizer's
// interceptors each of them also records a comparison trace for libFuzzer, which was half of an
// initialisation's instructions and teaches the fuzzer nothing. Calls that come from alsa-lib's
// code are answered here instead: this file is built with AddressSanitizer, so every byte read
// is still checked, but without coverage instrumentation and without the trace. Every other
// caller (the library, Jansson, libc) goes to the sanitizer's interceptor as before.
#include "fuzz_env.h"

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VC7E_FUZZ_ASAN 1
#endif
#endif

#ifdef VC7E_FUZZ_ASAN

extern "C" int __interceptor_strcmp(const char *a, const char *b);
extern "C" int __interceptor_strncmp(const char *a, const char *b, size_t n);

namespace {

// The executable segments of libasound, found once at setup; empty until then.
struct code_range {
    uintptr_t begin, end;
};
code_range alsa_code[4];
int alsa_code_count;

bool from_alsa(const void *caller)
{
    const auto pc = reinterpret_cast<uintptr_t>(caller);
    for (int i = 0; i < alsa_code_count; ++i)
        if (pc >= alsa_code[i].begin && pc < alsa_code[i].end)
            return true;
    return false;
}

int find_alsa(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libasound.so") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && alsa_code_count < 4; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0)
            alsa_code[alsa_code_count++] = {info->dlpi_addr + ph.p_vaddr,
                                            info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
    }
    return 1;
}

// Plain byte loops: the compiler must not turn them back into calls (-fno-builtin).
int compare(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb || ca == '\0')
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }
    return 0;
}

} // namespace

extern "C" {

// The sanitizer's interceptors are weak, so these take their place for every caller.
__attribute__((visibility("default"))) int strcmp(const char *a, const char *b)
{
    if (from_alsa(__builtin_return_address(0)))
        return compare(a, b, SIZE_MAX);
    return __interceptor_strcmp(a, b);
}

__attribute__((visibility("default"))) int strncmp(const char *a, const char *b, size_t n)
{
    if (from_alsa(__builtin_return_address(0)))
        return compare(a, b, n);
    return __interceptor_strncmp(a, b, n);
}

} // extern "C"

void fuzz_env_find_alsa_code()
{
    alsa_code_count = 0;
    dl_iterate_phdr(find_alsa, nullptr);
}

#else

void fuzz_env_find_alsa_code() {}

#endif
