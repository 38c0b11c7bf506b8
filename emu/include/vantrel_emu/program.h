// SPDX-License-Identifier: MIT
// The DSP program a card presents (C++ only): one control per cell with its type, element count,
// range, items and first value, read from the program text (one control a line, as in
// programs/c7e.program), and the program built into the emulator. The emulated card is made of
// it, and c7e-kcard makes a kernel card's user controls of it (library vantrel_emu_program).
#ifndef VANTREL_EMU_PROGRAM_H
#define VANTREL_EMU_PROGRAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vantrel_emu/emu.h"

namespace emu {

struct control {
    std::string name;
    emu_type type = EMU_TYPE_BYTES;
    unsigned int count = 0;
    long min = 0;
    long max = 0;
    long step = 1;
    std::vector<std::string> items;
    std::vector<long> values;   // integer, boolean, enumerated
    std::vector<uint8_t> bytes; // byte controls
    bool read_only = false;     // no write access: writes are -EPERM
    bool locked = false;        // locked by another handle: writes are -EPERM
};

using program = std::vector<control>;

// Parses program text; on failure returns false and sets `error`.
bool parse_program(const std::string &text, program &out, std::string &error);
bool parse_control_line(const std::string &line, control &out, std::string &error);
// The program with its current values, in the program format.
std::string format_program(const program &prog);
// Checks one value set as the driver would (range, step, items).
bool values_valid(const control &c, const long *values, size_t count);

// The default program (programs/c7e.program), built in, so the card works wherever it is loaded.
extern const char default_program_text[];

} // namespace emu

#endif
