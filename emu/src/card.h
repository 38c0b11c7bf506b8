/* SPDX-License-Identifier: MIT */
/* The emulated card's model: program, values, journal, faults, signal levels. Internal. */
#ifndef VANTREL_EMU_CARD_H
#define VANTREL_EMU_CARD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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
};

using program = std::vector<control>;

// Parses program text; on failure returns false and sets `error`.
bool parse_program(const std::string &text, program &out, std::string &error);
bool parse_control_line(const std::string &line, control &out, std::string &error);
// The program with its current values, in the program format.
std::string format_program(const program &prog);
// Checks one value set as the driver would (range, step, items).
bool values_valid(const control &c, const long *values, size_t count);

struct fault {
    std::string name; // empty: every control
    bool any = false;
    unsigned int remaining = 0;
    int code = 0;
};

struct enum_name_fault {
    std::string name;
    unsigned int item = 0;
    int code = 0;
};

struct signal_levels {
    double level[3][2]; // [signal][processed], dBFS; NaN = not set
};

struct card_state {
    program prog;
    std::vector<emu_access> journal;
    unsigned long counter = 0;
    bool echo = false;

    std::vector<fault> read_faults;
    std::vector<fault> write_faults;
    std::vector<fault> info_faults;
    unsigned long sweep_first = 0; // absolute counter values
    unsigned long sweep_last = 0;
    int sweep_code = 0;
    unsigned int open_fail_n = 0;
    int open_fail_code = 0;
    unsigned int load_fail_n = 0;
    int load_fail_code = 0;
    unsigned int enum_read_fail_n = 0;
    int enum_read_fail_code = 0;
    unsigned int enum_write_fail_n = 0;
    int enum_write_fail_code = 0;
    std::vector<enum_name_fault> enum_name_faults;
    bool plugged = true;
    int unplug_code = 0;

    std::vector<unsigned int> loaded; // handles whose element list was read
    // (handle, control) pairs whose enumerated value was read: the simple mixer reads each one
    // while it loads, so a mixer step fault on reads skips that first read.
    std::vector<std::pair<unsigned int, std::string>> enum_reads;
    unsigned int open_handles = 0;
    unsigned long opens = 0;
    unsigned int next_handle = 1;

    bool signal_active = false;
    double level[3][2] = {};
    bool level_set[3][2] = {};

    std::string last_error;
    std::string state_file; // VANTREL_EMU_STATE: the card is kept there as well
    // The state file as last read or written here: another process's write changes it.
    struct file_mark {
        bool known = false;
        unsigned long device = 0;
        unsigned long inode = 0;
        long long size = 0;
        long long mtime_ns = 0;
        bool operator==(const file_mark &) const = default;
    } state_mark;
};

card_state &state();
control *find(const std::string &name);
void load_default();
void clear_faults();
// Saves the card to the state file, when there is one.
void persist();
// Takes in what another process saved to the state file since this one last read or wrote it
// (values of the controls both programs have); cheap when the file has not changed.
void refresh();

// Signal model.
uint32_t readback_word();
double readback_mean_square();

// Journal: counts the access (unless a close) and appends it; returns the entry to fill.
emu_access &journal_add(emu_op op, unsigned int handle, const char *name);
// The fault, if any, that hits the access just counted (0: none).
int sweep_fault();
void echo(const emu_access &a);
// Takes one use of the first fault that matches `name` (0: none).
int take_fault(std::vector<fault> &faults, const std::string &name);
// Reads the bytes of a byte control as the card presents them (signal model included).
void present_bytes(const control &c, uint8_t *out);

} // namespace emu

#endif
