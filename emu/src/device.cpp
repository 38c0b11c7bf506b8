/* SPDX-License-Identifier: MIT */
/* The card as the ctl_ext module sees it: every access journaled, counted and open to faults. */
#include "device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "card.h"
#include "state_file.h"

namespace emu {

int take_fault(std::vector<fault> &faults, const std::string &name)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->any && it->name != name)
            continue;
        int code = it->code;
        if (--it->remaining == 0)
            faults.erase(it);
        return code;
    }
    return 0;
}

namespace {

control *at(size_t key)
{
    auto &prog = state().prog;
    return key < prog.size() ? &prog[key] : nullptr;
}

// The element list `handle` was last given, or NULL.
const std::vector<std::string> *listing_of(unsigned int handle)
{
    for (auto &l : state().listings)
        if (l.first == handle)
            return l.second.get();
    return nullptr;
}

bool is_loaded(unsigned int handle)
{
    auto &l = state().loaded;
    return std::find(l.begin(), l.end(), handle) != l.end();
}

// Faults shared by every element access, in order: unplugged, sweep.
int common_fault()
{
    card_state &s = state();
    if (!s.plugged)
        return -ENODEV;
    return sweep_fault();
}

int finish(emu_access &a, int result)
{
    a.result = result;
    journal_commit(a);
    return result;
}

void record_values(emu_access &a, const control &c, const long *values)
{
    a.type = c.type;
    a.count = c.count;
    for (unsigned i = 0; i < c.count && i < EMU_MAX_VALUES; ++i)
        a.values[i] = values[i];
}

void record_bytes(emu_access &a, const control &c, const uint8_t *data)
{
    a.type = c.type;
    a.count = c.count;
    std::memcpy(a.bytes, data, std::min<size_t>(c.count, EMU_MAX_BYTES));
}

// A kernel refuses a write to a read-only element, or to one that another handle locked,
// before the driver sees it.
int write_access(const control &c) { return c.read_only || c.locked ? -EPERM : 0; }

// A kernel card answers 0 to a write whether or not the value changed, and tells its
// subscribers of a change with one value event. The journal still says which it was. A change
// that the state file cannot take is put back and fails with the save's errno.
int changed_or_not(emu_access &a, const control &c, bool changed, shared_change &change)
{
    if (changed) {
        const int code = change.save();
        if (code != 0)
            return finish(a, code);
        notify(c.name, event_value);
    }
    finish(a, changed ? 1 : 0);
    return 0;
}

int enum_fault(unsigned int &n, int code)
{
    if (n == 0)
        return 0;
    --n;
    return code;
}

} // namespace
} // namespace emu

using namespace emu;

extern "C" {

int emu_dev_open(const char *card, unsigned int *handle)
{
    card_state &s = state();
    refresh();
    emu_access &a = journal_add(EMU_OP_OPEN, 0, card);
    int code = 0;
    if (card == nullptr || std::strcmp(card, EMU_CARD_NAME) != 0)
        code = -ENODEV;
    else if (!s.plugged)
        code = s.unplug_code;
    else if ((code = sweep_fault()) != 0) {
    } else if (s.open_fail_n > 0) {
        --s.open_fail_n;
        code = s.open_fail_code;
    }
    if (code == 0) {
        *handle = s.next_handle++;
        a.handle = *handle;
        ++s.open_handles;
        ++s.opens;
    }
    return finish(a, code);
}

void emu_dev_close(unsigned int handle)
{
    card_state &s = state();
    emu_access &a = journal_add(EMU_OP_CLOSE, handle, nullptr);
    auto &l = s.loaded;
    l.erase(std::remove(l.begin(), l.end(), handle), l.end());
    auto &listed = s.listings;
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [&](const auto &entry) { return entry.first == handle; }),
                 listed.end());
    auto &reads = s.enum_reads;
    reads.erase(std::remove_if(reads.begin(), reads.end(),
                               [&](const auto &r) { return r.first == handle; }),
                reads.end());
    subscribe(handle, false, -1);
    if (s.open_handles > 0)
        --s.open_handles;
    finish(a, 0);
}

int emu_dev_elem_count(unsigned int handle)
{
    // Asked only when the handle lists the elements: the list it gets from here on, shared
    // with every handle that lists the same program.
    card_state &s = state();
    const auto &names = program_names();
    auto it = std::find_if(s.listings.begin(), s.listings.end(),
                           [&](const auto &l) { return l.first == handle; });
    if (it == s.listings.end())
        s.listings.emplace_back(handle, names);
    else
        it->second = names;
    return static_cast<int>(names->size());
}

int emu_dev_elem_list(unsigned int handle, unsigned int offset, char *name, size_t size)
{
    card_state &s = state();
    if (offset == 0 && !is_loaded(handle)) {
        emu_access &a = journal_add(EMU_OP_LOAD, handle, nullptr);
        int code = common_fault();
        if (code == 0 && s.load_fail_n > 0) {
            --s.load_fail_n;
            code = s.load_fail_code;
        }
        if (code != 0)
            return finish(a, code);
        s.loaded.push_back(handle);
        finish(a, 0);
    }
    const std::vector<std::string> *names = listing_of(handle);
    if (names != nullptr) {
        if (offset >= names->size())
            return -EINVAL;
        copy_name(name, size, (*names)[offset].c_str());
        return 0;
    }
    control *c = at(offset);
    if (c == nullptr)
        return -EINVAL;
    copy_name(name, size, c->name.c_str());
    return 0;
}

size_t emu_dev_find(const char *name)
{
    size_t i = find_index(name);
    return i == SIZE_MAX ? EMU_DEV_NO_KEY : i;
}

int emu_dev_attribute(unsigned int, size_t key, int *type, unsigned int *count)
{
    card_state &s = state();
    control *c = at(key);
    if (c == nullptr)
        return -ENOENT;
    if (!s.plugged)
        return -ENODEV;
    int code = take_fault(s.info_faults, c->name);
    if (code != 0)
        return code;
    *type = c->type;
    *count = c->count;
    return 0;
}

int emu_dev_access(size_t key, bool *read_only, bool *locked)
{
    control *c = at(key);
    if (c == nullptr)
        return -ENOENT;
    *read_only = c->read_only;
    *locked = c->locked;
    return 0;
}

int emu_dev_integer_info(size_t key, long *min, long *max, long *step)
{
    control *c = at(key);
    if (c == nullptr)
        return -ENOENT;
    *min = c->min;
    *max = c->max;
    *step = c->type == EMU_TYPE_INTEGER ? c->step : 1;
    return 0;
}

int emu_dev_enum_count(size_t key, unsigned int *items)
{
    control *c = at(key);
    if (c == nullptr || c->type != EMU_TYPE_ENUMERATED)
        return -EINVAL;
    *items = static_cast<unsigned int>(c->items.size());
    return 0;
}

int emu_dev_enum_name(unsigned int handle, size_t key, unsigned int item, char *name, size_t size)
{
    card_state &s = state();
    control *c = at(key);
    if (c == nullptr || c->type != EMU_TYPE_ENUMERATED)
        return -EINVAL;
    emu_access &a = journal_add(EMU_OP_ENUM_NAME, handle, c->name.c_str());
    a.type = c->type;
    a.count = 1;
    a.values[0] = item;
    int code = common_fault();
    if (code == 0)
        for (const auto &f : s.enum_name_faults)
            if (f.name == c->name && f.item == item) {
                code = f.code;
                break;
            }
    if (code == 0 && item >= c->items.size())
        code = -EINVAL;
    if (code != 0) {
        // alsa-lib's simple mixer ignores this failure and copies whatever the buffer holds;
        // leave it empty so the item reads as no name rather than a stale one.
        if (size > 0)
            name[0] = '\0';
        return finish(a, code);
    }
    copy_name(a.item, sizeof a.item, c->items[item].c_str());
    copy_name(name, size, c->items[item].c_str());
    return finish(a, 0);
}

int emu_dev_read_values(unsigned int handle, size_t key, long *values)
{
    card_state &s = state();
    refresh();
    control *c = at(key);
    if (c == nullptr || c->type == EMU_TYPE_BYTES)
        return -EINVAL;
    emu_access &a = journal_add(EMU_OP_READ, handle, c->name.c_str());
    a.type = c->type;
    int code = common_fault();
    if (code == 0)
        code = take_fault(s.read_faults, c->name);
    if (code == 0 && c->type == EMU_TYPE_ENUMERATED) {
        auto seen = std::make_pair(handle, c->name);
        auto &reads = s.enum_reads;
        if (std::find(reads.begin(), reads.end(), seen) == reads.end())
            reads.push_back(seen);
        else
            code = enum_fault(s.enum_read_fail_n, s.enum_read_fail_code);
    }
    if (code != 0)
        return finish(a, code);
    std::copy(c->values.begin(), c->values.end(), values);
    record_values(a, *c, values);
    return finish(a, 0);
}

int emu_dev_write_values(unsigned int handle, size_t key, const long *values)
{
    card_state &s = state();
    shared_change change;
    control *c = at(key);
    if (c == nullptr || c->type == EMU_TYPE_BYTES)
        return -EINVAL;
    emu_access &a = journal_add(EMU_OP_WRITE, handle, c->name.c_str());
    record_values(a, *c, values);
    int code = change.status();
    if (code == 0)
        code = common_fault();
    if (code == 0)
        code = write_access(*c);
    if (code == 0)
        code = take_fault(s.write_faults, c->name);
    if (code == 0 && c->type == EMU_TYPE_ENUMERATED)
        code = enum_fault(s.enum_write_fail_n, s.enum_write_fail_code);
    if (code == 0 && !values_valid(*c, values, c->count))
        code = -EINVAL;
    if (code != 0)
        return finish(a, code);
    bool changed = !std::equal(c->values.begin(), c->values.end(), values);
    if (changed)
        change.keep(*c);
    std::copy(values, values + c->count, c->values.begin());
    return changed_or_not(a, *c, changed, change);
}

int emu_dev_read_bytes(unsigned int handle, size_t key, uint8_t *data, size_t size)
{
    card_state &s = state();
    refresh();
    control *c = at(key);
    if (c == nullptr || c->type != EMU_TYPE_BYTES)
        return -EINVAL;
    emu_access &a = journal_add(EMU_OP_READ, handle, c->name.c_str());
    a.type = c->type;
    int code = common_fault();
    if (code == 0)
        code = take_fault(s.read_faults, c->name);
    if (code == 0 && size < c->count)
        code = -EINVAL;
    if (code != 0)
        return finish(a, code);
    present_bytes(*c, data);
    record_bytes(a, *c, data);
    return finish(a, 0);
}

int emu_dev_write_bytes(unsigned int handle, size_t key, const uint8_t *data, size_t size)
{
    card_state &s = state();
    shared_change change;
    control *c = at(key);
    if (c == nullptr || c->type != EMU_TYPE_BYTES)
        return -EINVAL;
    emu_access &a = journal_add(EMU_OP_WRITE, handle, c->name.c_str());
    int code = 0;
    if (size < c->count)
        code = -EINVAL;
    else
        record_bytes(a, *c, data);
    if (code == 0)
        code = change.status();
    if (code == 0)
        code = common_fault();
    if (code == 0)
        code = write_access(*c);
    if (code == 0)
        code = take_fault(s.write_faults, c->name);
    if (code != 0)
        return finish(a, code);
    bool changed = !std::equal(c->bytes.begin(), c->bytes.end(), data);
    if (changed)
        change.keep(*c);
    std::copy(data, data + c->count, c->bytes.begin());
    return changed_or_not(a, *c, changed, change);
}

void emu_dev_subscribe(unsigned int handle, bool on, int poll_fd)
{
    // Changes saved before the subscription are not its events.
    refresh();
    subscribe(handle, on, poll_fd);
}

int emu_dev_watch_fd(void) { return watch_fd(); }

int emu_dev_read_event(unsigned int handle, char *name, size_t size, unsigned int *mask)
{
    take_watched();
    std::string which;
    int got = next_event(handle, which, *mask);
    if (got > 0)
        std::snprintf(name, size, "%s", which.c_str());
    return got;
}

} // extern "C"
