// SPDX-License-Identifier: MIT
// The byte writes the emulated card accepted, in the shapes the configuration-loading and the
// limiter suites compare, and their fixture: CardTest, with the configuration freed after a case.
#ifndef VC7E_TEST_CARD_WRITES_H
#define VC7E_TEST_CARD_WRITES_H

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "logcapture.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"
#include "vantrel_emu/emu.h"

struct byte_write {
    std::string name;
    std::vector<uint8_t> bytes;
    bool operator==(const byte_write &) const = default;
};

inline void PrintTo(const byte_write &w, std::ostream *os)
{
    *os << w.name << " =";
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : w.bytes)
        *os << ' ' << digits[b >> 4] << digits[b & 15];
}

// Byte writes the card accepted, in order.
inline std::vector<byte_write> card_writes()
{
    std::vector<byte_write> all;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op != EMU_OP_WRITE || a->type != EMU_TYPE_BYTES || a->result < 0)
            continue;
        all.push_back({a->name, std::vector<uint8_t>(a->bytes, a->bytes + a->count)});
    }
    return all;
}

// The last value written to one cell; empty when it was not written.
inline std::vector<uint8_t> last_write(const std::string &name)
{
    std::vector<uint8_t> bytes;
    for (const byte_write &w : card_writes())
        if (w.name == name)
            bytes = w.bytes;
    return bytes;
}

inline std::vector<uint8_t> word(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

class ConfigCardTest : public CardTest {
  protected:
    void TearDown() override
    {
        config_free();
        alsa_free();
    }
};

#endif
