/* SPDX-License-Identifier: MIT */
/* The card state, the journal and the access counter. */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "card.h"
#include "default_program.h"

namespace emu {

namespace {

card_state::file_mark mark_of(const std::string &path)
{
    card_state::file_mark m;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return m;
    m.known = true;
    m.device = static_cast<unsigned long>(st.st_dev);
    m.inode = static_cast<unsigned long>(st.st_ino);
    m.size = static_cast<long long>(st.st_size);
    m.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return m;
}

} // namespace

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
        if (file != nullptr && file[0] != '\0') {
            created->state_file = file;
            created->state_mark = mark_of(file);
            std::ifstream in(file);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                program kept;
                if (parse_program(text.str(), kept, error))
                    created->prog = std::move(kept);
                else
                    std::fprintf(stderr, "vantrel_emu: %s: %s\n", file, error.c_str());
            }
        }
        return created;
    }();
    return *s;
}

control *find(const std::string &name)
{
    for (auto &c : state().prog)
        if (c.name == name)
            return &c;
    return nullptr;
}

void load_default()
{
    card_state &s = state();
    std::string error;
    program prog;
    if (parse_program(default_program_text, prog, error))
        s.prog = std::move(prog);
}

void persist()
{
    card_state &s = state();
    if (s.state_file.empty())
        return;
    // Written aside under a name of this process's own and renamed over the file, so that a
    // reader never sees half a card and two writers never share a temporary file. The rename
    // gives the file a new inode, which is how the other processes notice.
    const std::string temp = s.state_file + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out)
            return;
        out << "# The emulated card's state (" << EMU_DEVICE_NAME << ")\n"
            << format_program(s.prog);
        if (!out) {
            std::remove(temp.c_str());
            return;
        }
    }
    if (std::rename(temp.c_str(), s.state_file.c_str()) != 0) {
        std::remove(temp.c_str());
        return;
    }
    s.state_mark = mark_of(s.state_file);
}

void refresh()
{
    card_state &s = state();
    if (s.state_file.empty())
        return;
    const card_state::file_mark now = mark_of(s.state_file);
    if (!now.known || now == s.state_mark)
        return;
    std::ifstream in(s.state_file);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    program kept;
    std::string error;
    if (!parse_program(text.str(), kept, error)) {
        std::fprintf(stderr, "vantrel_emu: %s: %s\n", s.state_file.c_str(), error.c_str());
        s.state_mark = now;
        return;
    }
    // Values only: the controls this process knows stay where they are (callers hold their
    // indices), so a file of another shape changes only what both have alike.
    for (const control &theirs : kept) {
        control *mine = find(theirs.name);
        if (mine == nullptr || mine->type != theirs.type || mine->count != theirs.count)
            continue;
        mine->values = theirs.values;
        mine->bytes = theirs.bytes;
    }
    s.state_mark = now;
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

emu_access &journal_add(emu_op op, unsigned int handle, const char *name)
{
    card_state &s = state();
    s.journal.emplace_back();
    emu_access &a = s.journal.back();
    std::memset(&a, 0, sizeof a);
    a.op = op;
    a.handle = handle;
    if (op != EMU_OP_CLOSE)
        a.seq = ++s.counter;
    if (name != nullptr)
        std::snprintf(a.name, sizeof a.name, "%s", name);
    return a;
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
