/* SPDX-License-Identifier: MIT */
/* The emulated card's model: program, values, journal, faults, signal levels. Internal. */
#ifndef VANTREL_EMU_CARD_H
#define VANTREL_EMU_CARD_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantrel_emu/emu.h"
#include "vantrel_emu/program.h"

namespace emu {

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

// Event masks, numbered as SND_CTL_EVENT_MASK_*.
constexpr unsigned int event_value = 1u << 0;
constexpr unsigned int event_add = 1u << 2;
constexpr unsigned int event_remove = ~0u;

// A handle that subscribed to events, with what is pending for it: one entry per control,
// masks merged, as the kernel queues them.
struct subscriber {
    unsigned int handle = 0;
    int poll_fd = -1; // the handle's descriptor, signalled while events are pending
    std::vector<std::pair<std::string, unsigned int>> pending;
};

struct signal_levels {
    double level[3][2]; // [signal][processed], dBFS; NaN = not set
};

// One access as the journal keeps it: the record's header, and its bytes, values and item name
// in the journal's data pool (an emu_access is 1.7 KB, nearly all of it unused per access).
struct journal_entry {
    emu_op op;
    emu_type type;
    unsigned int handle;
    int result;
    unsigned int count;
    unsigned long seq;
    size_t data; // offset of the bytes or values in journal_data, then the item name
    char name[EMU_NAME_MAX];
};

struct card_state {
    program prog;
    // Control index by name, built once per program: every access of the card looks one up.
    // Its keys view the controls' own names; it is rebuilt before use whenever the program
    // may have changed (see find_index).
    std::unordered_map<std::string_view, size_t> by_name;
    // The controls' names in program order, made with the index: the element list every handle
    // that lists the card in this program's lifetime shares.
    std::shared_ptr<const std::vector<std::string>> names;
    const control *indexed_data = nullptr;
    size_t indexed_size = 0;
    bool index_stale = true;
    std::vector<journal_entry> journal;
    std::vector<uint8_t> journal_data;
    emu_access pending{};                // the access being made, until journal_commit
    std::deque<emu_access> journal_view; // entries handed out by emu_journal_at, in order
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
    // The element list each handle was last given, by position. alsa-lib numbers a plug-in's
    // elements by that position and resolves every access by number through it, so a handle
    // keeps its numbering: a control removed later is then gone (-ENOENT), not its neighbour.
    std::vector<std::pair<unsigned int, std::shared_ptr<const std::vector<std::string>>>> listings;
    // (handle, control) pairs whose enumerated value was read: the simple mixer reads each one
    // while it loads, so a mixer step fault on reads skips that first read.
    std::vector<std::pair<unsigned int, std::string>> enum_reads;
    std::vector<subscriber> subscribers;
    unsigned int open_handles = 0;
    unsigned long opens = 0;
    unsigned int next_handle = 1;

    bool signal_active = false;
    double level[3][2] = {};
    bool level_set[3][2] = {};

    std::string last_error;
    // A file's identity and content stamp: another process's save changes it.
    struct file_mark {
        bool known = false;
        unsigned long device = 0;
        unsigned long inode = 0;
        long long size = 0;
        long long mtime_ns = 0;
        bool operator==(const file_mark &) const = default;
    };
    // The state file (VANTREL_EMU_STATE) that shares the card with other processes; see
    // state_file.h. Empty path: none, and nothing here is used.
    struct shared_file {
        std::string path;
        file_mark mark; // the file as last read or written here
        // That file, held open: its inode cannot be given to a newer file, so a file of the
        // same device, inode, size and time is the same file, not a newer one that reuses it.
        int held = -1;
        file_mark refused;      // the last file refused, reported once
        int lock = -1;          // the lock file beside it, opened once per process
        int lock_pid = 0;       // the process that opened it (a forked child opens its own)
        unsigned int depth = 0; // changes in progress; the outermost holds the lock
        bool swept = false;     // stale temporary files looked for (at this process's first save)
        int watch = -1;         // inotify on the file's directory: another process's save
    } shared;
};

card_state &state();
control *find(std::string_view name);
// The index of the control `name` in the program, or SIZE_MAX.
size_t find_index(std::string_view name);
// The program's control names in order, shared until the program changes.
const std::shared_ptr<const std::vector<std::string>> &program_names();
// Every change of the program's controls (not of their values) calls this.
void program_changed();
void load_default();
// Gives back the storage of every emptied list (see emu_reset).
void release_storage();
void clear_faults();

// Events: queued for every subscribed handle (the writer's too, as the kernel does).
void notify(const std::string &name, unsigned int mask);
void subscribe(unsigned int handle, bool on, int poll_fd);
// The next pending event of `handle`: 1 and its control and mask, or -EAGAIN.
int next_event(unsigned int handle, std::string &name, unsigned int &mask);

// Signal model.
uint32_t readback_word();
double readback_mean_square();

// Copies a name into `out` of `size` bytes, cut to fit (snprintf's "%s" without its cost).
void copy_name(char *out, size_t size, const char *name);
// Journal: counts the access (unless a close) and starts its record; returns the record to
// fill, which journal_commit then echoes and appends (every access ends with one commit).
emu_access &journal_add(emu_op op, unsigned int handle, const char *name);
void journal_commit(const emu_access &a);
// Drops every entry (the counter is the caller's).
void journal_clear();
// Entry `index` as a whole record, or NULL.
const emu_access *journal_at(size_t index);
// The fault, if any, that hits the access just counted (0: none).
int sweep_fault();
void echo(const emu_access &a);
// Takes one use of the first fault that matches `name` (0: none).
int take_fault(std::vector<fault> &faults, const std::string &name);
// Reads the bytes of a byte control as the card presents them (signal model included).
void present_bytes(const control &c, uint8_t *out);

} // namespace emu

#endif
