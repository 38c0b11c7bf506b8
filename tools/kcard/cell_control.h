/* SPDX-License-Identifier: MIT */
/* c7e-kcard: the DSP program's cells as the kernel user controls that present them. */
#ifndef C7E_KCARD_CELL_CONTROL_H
#define C7E_KCARD_CELL_CONTROL_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vantrel_emu/program.h"

namespace kcard {

// The kernel's limits on one user control (sound/core/control.c).
constexpr unsigned int max_bytes = 512;
constexpr unsigned int max_values = 128;

// One user control to create, with the value to write once it exists.
struct cell_control {
    std::string name;
    emu_type type = EMU_TYPE_BYTES;
    unsigned int count = 0; // bytes of a byte control, values otherwise
    long min = 0, max = 0, step = 0;
    std::vector<std::string> items;
    std::vector<long> values;
    std::vector<uint8_t> bytes;
    bool read_only = false;
};

// What `add` may change from the program: a fault test's card.
struct variant {
    std::optional<uint32_t> version; // the word "DCInpAlg1" holds
    std::set<std::string> read_only; // created without write access
    std::set<std::string> skip;      // left out
};

constexpr const char version_cell[] = "DCInpAlg1";

// The controls of every cell of `prog`, in program order. False, with `error` naming the cell, when
// a cell is beyond what a kernel control holds or the variant names a cell the program lacks.
bool build_cell_controls(const emu::program &prog, const variant &v, std::vector<cell_control> &out,
                         std::string &error);

// The program from a file, or the built-in C7E program when `path` is empty.
bool read_program(const std::string &path, emu::program &out, std::string &error);

} // namespace kcard

#endif
