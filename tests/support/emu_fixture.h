/* SPDX-License-Identifier: MIT */
/* GoogleTest helpers for suites that run against the emulated codec (link vantrel_emu).
   EmuTest starts every case from the default program with an empty journal and log; the
   helpers read the journal and the card in the shapes tests compare. Header only. */
#ifndef VC7E_TEST_EMU_FIXTURE_H
#define VC7E_TEST_EMU_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "logcapture.h"
#include "vantrel_emu/emu.h"

namespace emu_test {

using bytes = std::vector<uint8_t>;

/* One journal entry in comparable form. */
struct access {
    emu_op op;
    std::string name;
    int result;
    bytes data;               /* byte controls */
    std::vector<long> values; /* other controls; [item] for an enum name query */
};

inline std::vector<access> journal()
{
    std::vector<access> all;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        access e{a->op, a->name, a->result, {}, {}};
        if (a->type == EMU_TYPE_BYTES)
            e.data.assign(a->bytes, a->bytes + a->count);
        else
            e.values.assign(a->values, a->values + a->count);
        all.push_back(std::move(e));
    }
    return all;
}

/* The entries of one op, in order. */
inline std::vector<access> journal_of(emu_op op)
{
    std::vector<access> out;
    for (auto &a : journal())
        if (a.op == op)
            out.push_back(std::move(a));
    return out;
}

/* Names of the controls written (successfully or not), in order. */
inline std::vector<std::string> written_names()
{
    std::vector<std::string> names;
    for (const auto &a : journal_of(EMU_OP_WRITE))
        names.push_back(a.name);
    return names;
}

/* Names of the controls whose write the card accepted, in order. */
inline std::vector<std::string> accepted_writes()
{
    std::vector<std::string> names;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op == EMU_OP_WRITE && a->result >= 0)
            names.emplace_back(a->name);
    }
    return names;
}

inline size_t writes_of(const char *name) { return emu_journal_count(EMU_OP_WRITE, name); }
inline size_t reads_of(const char *name) { return emu_journal_count(EMU_OP_READ, name); }

/* Position of `name` in `names`, or names.size() when it is not there. */
inline size_t index_of(const std::vector<std::string> &names, const std::string &name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return names.size();
}

/* The first word of a byte control, decoded from 5.23. */
inline double word_523(const char *name)
{
    uint32_t w = 0;
    EXPECT_EQ(emu_get_word(name, 0, &w), 0) << name;
    return emu_word_to_523(w);
}

/* The bytes of every write to `name`, in order. */
inline std::vector<bytes> writes_to(const std::string &name)
{
    std::vector<bytes> out;
    for (const auto &a : journal_of(EMU_OP_WRITE))
        if (a.name == name)
            out.push_back(a.data);
    return out;
}

/* The card's current bytes of a byte control (empty when there is none). */
inline bytes cell(const std::string &name)
{
    uint8_t buffer[EMU_MAX_BYTES];
    int n = emu_get_bytes(name.c_str(), buffer, sizeof buffer);
    return n < 0 ? bytes{} : bytes(buffer, buffer + n);
}

inline std::vector<long> values_of(const std::string &name)
{
    long buffer[EMU_MAX_VALUES];
    int n = emu_get_values(name.c_str(), buffer, EMU_MAX_VALUES);
    return n < 0 ? std::vector<long>{} : std::vector<long>(buffer, buffer + n);
}

inline std::string enum_item(const std::string &name)
{
    char buffer[EMU_ITEM_NAME_MAX] = {};
    return emu_get_enum_item(name.c_str(), buffer, sizeof buffer) < 0 ? std::string{}
                                                                      : std::string(buffer);
}

/* A 4-byte word, most significant byte first. */
inline bytes word(uint32_t w)
{
    return {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
}

/* "00 80 00 00 ..." for failure messages. */
inline std::string hex(const bytes &b)
{
    std::string s;
    char part[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(part, sizeof part, "%s%02X", i == 0 ? "" : " ", b[i]);
        s += part;
    }
    return s;
}

} // namespace emu_test

/* Starts each case on the default program (values, journal, faults, signals cleared) with an
   empty log capture. Library state (alsa_free etc.) is the suite's business. */
class EmuTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(emu_reset(), 0);
        logcap_clear();
    }
};

#endif
