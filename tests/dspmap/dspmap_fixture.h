// SPDX-License-Identifier: MIT
// The parameter writers against the emulated codec: each case starts from the default program
// with the library's device set to the emulated card, and reads back what reached the device.
#ifndef VC7E_TESTS_DSPMAP_FIXTURE_H
#define VC7E_TESTS_DSPMAP_FIXTURE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <syslog.h>
#include <vector>

#include "card_fixture.h"
#include "dspmap/dspmap_internal.h"
#include "logcapture.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"
#include "vantrel_emu/emu.h"

inline std::string hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += b;
    }
    return text;
}

// One write that reached the device: control name and the bytes (or values) written.
struct device_write {
    std::string name;
    std::string data;
    bool operator==(const device_write &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const device_write &w)
{
    return os << "{" << w.name << ": " << w.data << "}";
}

inline std::string values_text(const emu_access &a)
{
    std::string text;
    for (unsigned int i = 0; i < a.count; ++i)
        text += (i == 0 ? "" : " ") + std::to_string(a.values[i]);
    return text;
}

// Writes the device accepted, in order.
inline std::vector<device_write> writes()
{
    std::vector<device_write> all;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op != EMU_OP_WRITE || a->result < 0)
            continue;
        all.push_back(
            {a->name, a->type == EMU_TYPE_BYTES ? hex(a->bytes, a->count) : values_text(*a)});
    }
    return all;
}

inline std::vector<std::string> written_names()
{
    std::vector<std::string> names;
    for (const auto &w : writes())
        names.push_back(w.name);
    return names;
}

inline size_t write_attempts(const char *name) { return emu_journal_count(EMU_OP_WRITE, name); }

inline std::string word(double value)
{
    uint8_t b[4];
    util_to_523(b, value);
    return hex(b, 4);
}

inline std::string gain_word(double db) { return word(util_db_to_linear_gain(db)); }

inline std::string repeat(const std::string &w, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (i == 0 ? "" : " ") + w;
    return text;
}

inline std::string biquad(const iir_coeffs &c)
{
    uint8_t b[vc7e::biquad_bytes];
    alsa_helper_pack_biquad(&c, b);
    return hex(b, sizeof b);
}

// Word i (4 bytes, as text) of a block written as hex.
inline std::string word_at(const std::string &block, size_t i) { return block.substr(i * 12, 11); }

inline const std::string one = "00 80 00 00";
inline const std::string zero = "00 00 00 00";
inline const std::string bypass_biquad = one + " " + repeat(zero, 4);

class DspMap : public CardTest {
  protected:
    // Forgets what the library wrote (its write cache) and the journal, for the next case of a
    // table.
    static void start_case()
    {
        alsa_free();
        fresh();
    }

    // Sets a 4-byte cell directly on the card.
    static void set_cell(const char *name, uint32_t value)
    {
        ASSERT_EQ(emu_set_word(name, 0, value), 0) << name;
    }
};

#endif
