// SPDX-License-Identifier: MIT
// The exported parameter-word conversions.
#include <algorithm>

#include "util/fixed_point.h"
#include "vantrel_c7e/util.h"

namespace {

using vc7e::word_bytes;

static_assert(vc7e::encode_523(1.0) == word_bytes{0x00, 0x80, 0x00, 0x00});
static_assert(vc7e::encode_523(-1.0) == word_bytes{0x0F, 0x80, 0x00, 0x00});
static_assert(vc7e::encode_523(-16.0) == word_bytes{0x08, 0x00, 0x00, 0x00});
static_assert(vc7e::encode_523(16.0) == word_bytes{0x18, 0x00, 0x00, 0x00});
static_assert(vc7e::encode_280(96000) == word_bytes{0x00, 0x01, 0x77, 0x00});

void store(uint8_t *dest, const word_bytes &word)
{
    if (dest != nullptr)
        std::copy(word.begin(), word.end(), dest);
}

} // namespace

extern "C" {

VC7E_API void util_to_523(uint8_t dest[4], double value) { store(dest, vc7e::encode_523(value)); }

VC7E_API double util_from_523(const uint8_t src[4])
{
    return src == nullptr ? 0.0 : vc7e::decode_523(src);
}

VC7E_API void util_to_280(int32_t value, uint8_t dest[4]) { store(dest, vc7e::encode_280(value)); }

VC7E_API uint32_t util_from_280(const uint8_t src[4])
{
    return src == nullptr ? 0u : vc7e::unpack_be32(src);
}

} // extern "C"
