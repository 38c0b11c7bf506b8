/* SPDX-License-Identifier: MIT */
/* The control API of the emulated card: program, values, journal, faults. */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "card.h"
#include "state_file.h"

using namespace emu;

namespace {

int fail(int code, const std::string &why)
{
    state().last_error = why;
    return code;
}

// Sets one of a control's access flags.
int set_flag(const char *name, bool control::*flag, bool on)
{
    control *c = name != nullptr ? find(name) : nullptr;
    if (c == nullptr)
        return fail(-ENOENT, "no such control");
    c->*flag = on;
    return 0;
}

control *find_typed(const char *name, bool bytes)
{
    if (name == nullptr)
        return nullptr;
    control *c = find(name);
    if (c == nullptr)
        return nullptr;
    if ((c->type == EMU_TYPE_BYTES) != bytes)
        return nullptr;
    return c;
}

int load_text(const std::string &text)
{
    program prog;
    std::string error;
    if (!parse_program(text, prog, error))
        return fail(-EINVAL, error);
    // The whole program is replaced, so the file's values are not needed first.
    shared_change change(false);
    if (change.status() != 0)
        return change.status();
    change.keep_program();
    state().prog = std::move(prog);
    program_changed();
    state().last_error.clear();
    return change.save();
}

void add_fault(std::vector<fault> &faults, const char *name, unsigned int n, int code)
{
    if (n == 0)
        return;
    fault f;
    f.any = name == nullptr;
    if (name != nullptr)
        f.name = name;
    f.remaining = n;
    f.code = code;
    faults.push_back(f);
}

} // namespace

extern "C" {

int emu_reset(void)
{
    card_state &s = state();
    // The journal, the faults and the signal are this process's and reset in any case; the
    // program is the shared card's, and stays as the file has it when the file cannot take it.
    shared_change change(false);
    int code = change.status();
    if (code == 0) {
        change.keep_program();
        load_default();
    }
    journal_clear();
    s.counter = 0;
    clear_faults();
    emu_clear_signal_levels();
    s.opens = 0;
    s.last_error.clear();
    release_storage();
    if (code == 0)
        code = change.save();
    return code;
}

int emu_load_program(const char *path)
{
    if (path == nullptr)
        return fail(-EINVAL, "no path");
    std::ifstream in(path);
    if (!in)
        return fail(-ENOENT, std::string("cannot open ") + path);
    std::stringstream text;
    text << in.rdbuf();
    return load_text(text.str());
}

int emu_save_program(const char *path)
{
    if (path == nullptr)
        return fail(-EINVAL, "no path");
    std::ofstream out(path, std::ios::trunc);
    out << format_program(state().prog);
    if (!out)
        return fail(-EIO, std::string("cannot write ") + path);
    return 0;
}

int emu_load_program_text(const char *text)
{
    if (text == nullptr)
        return fail(-EINVAL, "no text");
    return load_text(text);
}

int emu_program_add(const char *line)
{
    if (line == nullptr)
        return fail(-EINVAL, "no line");
    control c;
    std::string error;
    if (!parse_control_line(line, c, error))
        return fail(-EINVAL, error);
    shared_change change;
    if (change.status() != 0)
        return change.status();
    change.keep_program();
    const std::string name = c.name;
    control *old = find(c.name);
    const bool added = old == nullptr;
    if (old != nullptr)
        *old = std::move(c);
    else
        state().prog.push_back(std::move(c));
    program_changed();
    const int code = change.save();
    if (code == 0 && added)
        notify(name, event_add);
    return code;
}

int emu_program_remove(const char *name)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    auto &prog = state().prog;
    auto it = std::find_if(prog.begin(), prog.end(),
                           [&](const control &c) { return name != nullptr && c.name == name; });
    if (it == prog.end())
        return fail(-ENOENT, "no such control");
    change.keep_program();
    const std::string removed = it->name;
    prog.erase(it);
    program_changed();
    const int code = change.save();
    if (code == 0)
        notify(removed, event_remove);
    return code;
}

int emu_program_set_count(const char *name, unsigned int count)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = name != nullptr ? find(name) : nullptr;
    if (c == nullptr)
        return fail(-ENOENT, "no such control");
    unsigned int limit = c->type == EMU_TYPE_BYTES ? EMU_MAX_BYTES : EMU_MAX_VALUES;
    if (count == 0 || count > limit)
        return fail(-EINVAL, "bad count");
    change.keep(*c);
    c->count = count;
    if (c->type == EMU_TYPE_BYTES)
        c->bytes.resize(count, 0);
    else
        c->values.resize(count, c->min);
    return change.save();
}

int emu_set_version(uint32_t version) { return emu_set_word("DCInpAlg1", 0, version); }

int emu_set_read_only(const char *name, bool read_only)
{
    return set_flag(name, &control::read_only, read_only);
}

int emu_set_locked(const char *name, bool locked)
{
    return set_flag(name, &control::locked, locked);
}

const char *emu_last_error(void) { return state().last_error.c_str(); }

size_t emu_control_count(void) { return state().prog.size(); }

const char *emu_control_name(size_t index)
{
    auto &prog = state().prog;
    return index < prog.size() ? prog[index].name.c_str() : nullptr;
}

int emu_control_get_info(const char *name, emu_control_info *info)
{
    control *c = name != nullptr ? find(name) : nullptr;
    if (c == nullptr)
        return fail(-ENOENT, "no such control");
    if (info == nullptr)
        return fail(-EINVAL, "no info record");
    info->type = c->type;
    info->count = c->count;
    info->min = c->min;
    info->max = c->max;
    info->step = c->step;
    info->items = static_cast<unsigned int>(c->items.size());
    info->read_only = c->read_only;
    info->locked = c->locked;
    return 0;
}

bool emu_has_control(const char *name) { return name != nullptr && find(name) != nullptr; }

int emu_get_bytes(const char *name, uint8_t *buffer, size_t size)
{
    control *c = find_typed(name, true);
    if (c == nullptr)
        return fail(-ENOENT, "no such byte control");
    if (buffer == nullptr && size > 0)
        return fail(-EINVAL, "no buffer");
    uint8_t all[EMU_MAX_BYTES];
    present_bytes(*c, all);
    std::memcpy(buffer, all, std::min<size_t>(size, c->count));
    return static_cast<int>(c->count);
}

int emu_set_bytes(const char *name, const uint8_t *data, size_t count)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = find_typed(name, true);
    if (c == nullptr)
        return fail(-ENOENT, "no such byte control");
    if (data == nullptr || count != c->count)
        return fail(-EINVAL, "wrong byte count");
    change.keep(*c);
    std::copy(data, data + count, c->bytes.begin());
    const int code = change.save();
    if (code == 0 && std::strcmp(name, "ReadBackAlgSigma2009") == 0)
        state().signal_active = false;
    return code;
}

int emu_get_word(const char *name, size_t word, uint32_t *value)
{
    control *c = find_typed(name, true);
    if (c == nullptr)
        return fail(-ENOENT, "no such byte control");
    if (value == nullptr || word >= c->count / 4)
        return fail(-EINVAL, "no such word");
    uint8_t all[EMU_MAX_BYTES];
    present_bytes(*c, all);
    const uint8_t *b = all + word * 4;
    *value =
        (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    return 0;
}

int emu_set_word(const char *name, size_t word, uint32_t value)
{
    // The other words are the file's latest: the change spans the read and the write below.
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = find_typed(name, true);
    if (c == nullptr)
        return fail(-ENOENT, "no such byte control");
    if (word >= c->count / 4)
        return fail(-EINVAL, "no such word");
    std::vector<uint8_t> bytes = c->bytes;
    bytes[word * 4] = static_cast<uint8_t>(value >> 24);
    bytes[word * 4 + 1] = static_cast<uint8_t>(value >> 16);
    bytes[word * 4 + 2] = static_cast<uint8_t>(value >> 8);
    bytes[word * 4 + 3] = static_cast<uint8_t>(value);
    return emu_set_bytes(name, bytes.data(), bytes.size());
}

int emu_get_values(const char *name, long *values, size_t size)
{
    control *c = find_typed(name, false);
    if (c == nullptr)
        return fail(-ENOENT, "no such value control");
    if (values == nullptr && size > 0)
        return fail(-EINVAL, "no buffer");
    std::copy_n(c->values.begin(), std::min<size_t>(size, c->count), values);
    return static_cast<int>(c->count);
}

int emu_set_values(const char *name, const long *values, size_t count)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = find_typed(name, false);
    if (c == nullptr)
        return fail(-ENOENT, "no such value control");
    if (values == nullptr || !values_valid(*c, values, count))
        return fail(-EINVAL, "values refused");
    change.keep(*c);
    std::copy(values, values + count, c->values.begin());
    return change.save();
}

int emu_get_enum_item(const char *name, char *buffer, size_t size)
{
    control *c = find_typed(name, false);
    if (c == nullptr || c->type != EMU_TYPE_ENUMERATED)
        return fail(-ENOENT, "no such enumerated control");
    if (buffer == nullptr || size == 0)
        return fail(-EINVAL, "no buffer");
    auto index = static_cast<size_t>(c->values[0]);
    std::snprintf(buffer, size, "%s", index < c->items.size() ? c->items[index].c_str() : "");
    return 0;
}

int emu_set_enum_item(const char *name, const char *item)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = find_typed(name, false);
    if (c == nullptr || c->type != EMU_TYPE_ENUMERATED)
        return fail(-ENOENT, "no such enumerated control");
    if (item == nullptr)
        return fail(-EINVAL, "no item");
    for (size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i] == item) {
            change.keep(*c);
            c->values[0] = static_cast<long>(i);
            return change.save();
        }
    return fail(-EINVAL, "no such item");
}

int emu_set_enum_items(const char *name, const char *const *items, size_t count)
{
    shared_change change;
    if (change.status() != 0)
        return change.status();
    control *c = find_typed(name, false);
    if (c == nullptr || c->type != EMU_TYPE_ENUMERATED)
        return fail(-ENOENT, "no such enumerated control");
    if (items == nullptr || count == 0)
        return fail(-EINVAL, "no items");
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i) {
        if (items[i] == nullptr || std::strlen(items[i]) >= EMU_ITEM_NAME_MAX)
            return fail(-EINVAL, "bad item");
        list.emplace_back(items[i]);
    }
    change.keep(*c);
    c->items = std::move(list);
    c->max = static_cast<long>(count) - 1;
    for (auto &v : c->values)
        if (v > c->max)
            v = 0;
    return change.save();
}

size_t emu_journal_size(void) { return state().journal.size(); }

const emu_access *emu_journal_at(size_t index) { return journal_at(index); }

size_t emu_journal_count(emu_op op, const char *name)
{
    size_t n = 0;
    for (const auto &a : state().journal)
        if (a.op == op && (name == nullptr || std::strcmp(a.name, name) == 0))
            ++n;
    return n;
}

void emu_journal_clear(void)
{
    card_state &s = state();
    // A pending sweep keeps its place relative to the restarted counter.
    if (s.sweep_first != 0) {
        if (s.sweep_last <= s.counter) {
            s.sweep_first = s.sweep_last = 0;
        } else {
            s.sweep_first = s.sweep_first > s.counter ? s.sweep_first - s.counter : 1;
            s.sweep_last -= s.counter;
        }
    }
    journal_clear();
    s.counter = 0;
}

unsigned long emu_access_counter(void) { return state().counter; }

void emu_journal_set_echo(bool on) { state().echo = on; }

void emu_fail_reads(const char *name, unsigned int n, int code)
{
    add_fault(state().read_faults, name, n, code);
}

void emu_fail_writes(const char *name, unsigned int n, int code)
{
    add_fault(state().write_faults, name, n, code);
}

void emu_fail_info(const char *name, unsigned int n, int code)
{
    add_fault(state().info_faults, name, n, code);
}

void emu_fail_access(unsigned long k, unsigned int n, int code)
{
    card_state &s = state();
    if (k == 0 || n == 0) {
        s.sweep_first = s.sweep_last = 0;
        return;
    }
    s.sweep_first = s.counter + k;
    s.sweep_last = s.sweep_first + n - 1;
    s.sweep_code = code;
}

void emu_fail_opens(unsigned int n, int code)
{
    state().open_fail_n = n;
    state().open_fail_code = code;
}

void emu_fail_loads(unsigned int n, int code)
{
    state().load_fail_n = n;
    state().load_fail_code = code;
}

void emu_unplug(int code)
{
    state().plugged = false;
    state().unplug_code = code < 0 ? code : -ENODEV;
}

void emu_replug(void) { state().plugged = true; }

bool emu_is_plugged(void) { return state().plugged; }

void emu_fail_enum_name(const char *name, unsigned int item, int code)
{
    if (name == nullptr)
        return;
    state().enum_name_faults.push_back({name, item, code});
}

void emu_fail_mixer_step(emu_mixer_step step, int code)
{
    card_state &s = state();
    switch (step) {
    case EMU_MIXER_ATTACH:
        emu_fail_opens(1, code);
        break;
    case EMU_MIXER_LOAD:
        emu_fail_loads(1, code);
        break;
    case EMU_MIXER_GET:
        s.enum_read_fail_n = 1;
        s.enum_read_fail_code = code;
        break;
    case EMU_MIXER_SET:
        s.enum_write_fail_n = 1;
        s.enum_write_fail_code = code;
        break;
    }
}

void emu_clear_faults(void) { clear_faults(); }

unsigned int emu_open_handles(void) { return state().open_handles; }

unsigned long emu_open_count(void) { return state().opens; }

int emu_set_headroom_steps(uint8_t steps) { return emu_set_word("ReadBackAlgSigma2004", 0, steps); }

} // extern "C"
