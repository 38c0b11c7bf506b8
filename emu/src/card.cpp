/* SPDX-License-Identifier: MIT */
/* The card state, the journal and the access counter. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card.h"
#include "state_file.h"

namespace emu {

card_state &state()
{
    // Never destroyed: a module or a test may still touch the card from an exit handler.
    static card_state *s = [] {
        auto *created = new card_state;
        const char *trace = std::getenv("VANTREL_EMU_TRACE");
        created->echo = trace != nullptr && trace[0] == '1';
        std::string error;
        if (!parse_program(default_program_text, created->prog, error))
            std::fprintf(stderr, "vantrel_emu: default program: %s\n", error.c_str());
        const char *file = std::getenv("VANTREL_EMU_STATE");
        if (file != nullptr && file[0] != '\0')
            open_state_file(*created, file);
        return created;
    }();
    return *s;
}

void program_changed() { state().index_stale = true; }

namespace {

void build_index(card_state &s)
{
    s.by_name.clear();
    s.by_name.reserve(s.prog.size());
    // The first control of a name wins, as the linear search it replaces found it.
    for (size_t i = 0; i < s.prog.size(); ++i)
        s.by_name.emplace(std::string_view(s.prog[i].name), i);
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(s.prog.size());
    for (const auto &c : s.prog)
        names->push_back(c.name);
    s.names = std::move(names);
    s.indexed_data = s.prog.data();
    s.indexed_size = s.prog.size();
    s.index_stale = false;
}

void refresh_index(card_state &s)
{
    // A replaced or resized program shows in its storage even where a caller forgot to say so.
    if (s.index_stale || s.indexed_data != s.prog.data() || s.indexed_size != s.prog.size())
        build_index(s);
}

} // namespace

const std::shared_ptr<const std::vector<std::string>> &program_names()
{
    card_state &s = state();
    refresh_index(s);
    return s.names;
}

size_t find_index(std::string_view name)
{
    card_state &s = state();
    refresh_index(s);
    auto it = s.by_name.find(name);
    if (it == s.by_name.end())
        return SIZE_MAX;
    return it->second;
}

control *find(std::string_view name)
{
    size_t i = find_index(name);
    return i == SIZE_MAX ? nullptr : &state().prog[i];
}

void load_default()
{
    // Parsed once: a reset (a fuzz target makes one per input) copies the parsed program.
    static const program *parsed = [] {
        auto *prog = new program;
        std::string error;
        if (!parse_program(default_program_text, *prog, error))
            prog->clear();
        return prog;
    }();
    if (parsed->empty())
        return;
    card_state &s = state();
    // A reset of a card that already holds the default program (every reset of a fuzz input or
    // test case) changes values only: same-sized controls are assigned in place, and the index
    // and the shared element list stay valid.
    const bool same_controls =
        s.prog.size() == parsed->size() &&
        std::equal(s.prog.begin(), s.prog.end(), parsed->begin(),
                   [](const control &a, const control &b) { return a.name == b.name; });
    s.prog = *parsed;
    if (!same_controls)
        program_changed();
    // Built now rather than at the next access, so that the reset, not whatever follows it,
    // pays for (and holds) the index.
    (void)program_names();
}

void release_storage()
{
    card_state &s = state();
    // A reset leaves the card holding as many heap blocks as a fresh one: what a test or fuzz
    // input grew (journal, faults, the lists of handles that are gone) is given back, so that
    // the next one's allocations balance its frees.
    auto release = [](auto &container) {
        if (container.empty())
            container.shrink_to_fit();
    };
    release(s.journal);
    release(s.journal_data);
    release(s.read_faults);
    release(s.write_faults);
    release(s.info_faults);
    release(s.enum_name_faults);
    release(s.loaded);
    release(s.listings);
    release(s.enum_reads);
    release(s.subscribers);
    release(s.last_error);
}

void clear_faults()
{
    card_state &s = state();
    s.read_faults.clear();
    s.write_faults.clear();
    s.info_faults.clear();
    s.sweep_first = s.sweep_last = 0;
    s.sweep_code = 0;
    s.open_fail_n = s.load_fail_n = s.enum_read_fail_n = s.enum_write_fail_n = 0;
    s.enum_name_faults.clear();
    s.plugged = true;
    s.unplug_code = 0;
}

namespace {

const char *op_name(emu_op op)
{
    switch (op) {
    case EMU_OP_OPEN:
        return "open";
    case EMU_OP_LOAD:
        return "load";
    case EMU_OP_READ:
        return "read";
    case EMU_OP_WRITE:
        return "write";
    case EMU_OP_CLOSE:
        return "close";
    case EMU_OP_ENUM_NAME:
        return "enum-name";
    }
    return "?";
}

} // namespace

void copy_name(char *out, size_t size, const char *name)
{
    if (size == 0)
        return;
    const size_t n = strnlen(name, size - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

emu_access &journal_add(emu_op op, unsigned int handle, const char *name)
{
    card_state &s = state();
    // Only the header is reset: a commit reads no more of the bytes or values than `count`.
    emu_access &a = s.pending;
    a.op = op;
    a.handle = handle;
    a.seq = op != EMU_OP_CLOSE ? ++s.counter : 0;
    a.result = 0;
    a.type = static_cast<emu_type>(0);
    a.count = 0;
    a.item[0] = '\0';
    copy_name(a.name, sizeof a.name, name != nullptr ? name : "");
    return a;
}

namespace {

// What of a record's bytes and values is its content.
size_t record_bytes_size(const emu_access &a) { return std::min<size_t>(a.count, EMU_MAX_BYTES); }
size_t record_values_size(const emu_access &a) { return std::min<size_t>(a.count, EMU_MAX_VALUES); }

} // namespace

void journal_commit(const emu_access &a)
{
    echo(a);
    card_state &s = state();
    journal_entry e;
    e.op = a.op;
    e.type = a.type;
    e.handle = a.handle;
    e.result = a.result;
    e.count = a.count;
    e.seq = a.seq;
    e.data = s.journal_data.size();
    std::memcpy(e.name, a.name, sizeof e.name);
    const auto *from =
        a.type == EMU_TYPE_BYTES ? a.bytes : reinterpret_cast<const uint8_t *>(a.values);
    const size_t size =
        a.type == EMU_TYPE_BYTES ? record_bytes_size(a) : record_values_size(a) * sizeof(long);
    s.journal_data.insert(s.journal_data.end(), from, from + size);
    const size_t item = std::strlen(a.item);
    s.journal_data.insert(s.journal_data.end(), a.item, a.item + item + 1);
    s.journal.push_back(e);
}

void journal_clear()
{
    card_state &s = state();
    s.journal.clear();
    s.journal_data.clear();
    s.journal_view.clear();
}

const emu_access *journal_at(size_t index)
{
    card_state &s = state();
    if (index >= s.journal.size())
        return nullptr;
    // Entries are final once committed, so the records built so far stay as they are.
    while (s.journal_view.size() <= index) {
        const journal_entry &e = s.journal[s.journal_view.size()];
        emu_access &a = s.journal_view.emplace_back();
        a.op = e.op;
        a.seq = e.seq;
        a.handle = e.handle;
        a.result = e.result;
        std::memcpy(a.name, e.name, sizeof a.name);
        a.type = e.type;
        a.count = e.count;
        const uint8_t *data = s.journal_data.data() + e.data;
        size_t size = 0;
        if (e.type == EMU_TYPE_BYTES) {
            size = record_bytes_size(a);
            std::memcpy(a.bytes, data, size);
        } else {
            size = record_values_size(a) * sizeof(long);
            std::memcpy(a.values, data, size);
        }
        std::snprintf(a.item, sizeof a.item, "%s", reinterpret_cast<const char *>(data + size));
    }
    return &s.journal_view[index];
}

int sweep_fault()
{
    card_state &s = state();
    if (s.sweep_first != 0 && s.counter >= s.sweep_first && s.counter <= s.sweep_last)
        return s.sweep_code;
    return 0;
}

void echo(const emu_access &a)
{
    if (!state().echo)
        return;
    std::fprintf(stderr, "emu: #%lu h%u %s '%s' -> %d", a.seq, a.handle, op_name(a.op), a.name,
                 a.result);
    if (a.op == EMU_OP_READ || a.op == EMU_OP_WRITE) {
        std::fputs(" :", stderr);
        if (a.type == EMU_TYPE_BYTES)
            for (unsigned i = 0; i < a.count; ++i)
                std::fprintf(stderr, "%s%02X", (i % 4 == 0) ? " " : "", a.bytes[i]);
        else
            for (unsigned i = 0; i < a.count; ++i)
                std::fprintf(stderr, " %ld", a.values[i]);
    }
    if (a.op == EMU_OP_ENUM_NAME)
        std::fprintf(stderr, " [%ld] '%s'", a.values[0], a.item);
    std::fputc('\n', stderr);
}

} // namespace emu
