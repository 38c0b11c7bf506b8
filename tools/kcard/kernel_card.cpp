/* SPDX-License-Identifier: MIT */
/* c7e-kcard: user controls added, checked, locked and removed through snd_ctl_*. */
#include "kernel_card.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace kcard {
namespace {

// Puts a list of prepared controls on an ALSA card, takes them off, compares them with what the
// card holds, or locks them until told to let go. Each of the four public functions opens its own
// control handle, works through its list by control name and returns an exit status; failures are
// explained on stderr and results go to stdout. The handle sits in a unique_ptr, so every return
// closes it, and the kernel ties both locks and the creator's hold on a new control to that open
// handle. Adding undoes itself on failure, removing carries on, and locking stops.
struct ctl_closer {
    void operator()(snd_ctl_t *c) const { snd_ctl_close(c); }
};
using ctl_ptr = std::unique_ptr<snd_ctl_t, ctl_closer>;

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    std::fputs("c7e-kcard: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Tells the reason itself before it returns null, so callers only have to turn null into
// exit_unreachable. A missing card (-ENOENT or -ENODEV) also gets the snd-aloop hint; other errors
// get alsa-lib's text alone.
ctl_ptr open_card(const std::string &device)
{
    snd_ctl_t *c = nullptr;
    int err = snd_ctl_open(&c, device.c_str(), 0);
    if (err < 0) {
        say("card unreachable: cannot open %s: %s%s", device.c_str(), snd_strerror(err),
            err == -ENOENT || err == -ENODEV
                ? " (no such card: on a machine without the codec, "
                  "`sudo modprobe snd-aloop id=C7E pcm_substreams=1` makes one)"
                : "");
        return nullptr;
    }
    return ctl_ptr(c);
}

// Fills the id so that the kernel looks the control up by interface and name. The clear leaves
// numid at 0, which is what selects that kind of lookup: a numid left from an earlier call would
// win over the name. The index is 0 too, so a control of this name with another index is not
// found.
void set_id(snd_ctl_elem_id_t *id, const std::string &name)
{
    snd_ctl_elem_id_clear(id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name.c_str());
}

// The card answers this for a control interface that cannot hold user controls (alsa-lib's
// external plug-ins, such as the emulated codec).
bool no_user_controls(int err) { return err == -ENXIO || err == -ENOSYS || err == -EOPNOTSUPP; }

// Adds one element with s.count members and returns alsa-lib's result, negative on failure. The
// initial value is not set here; add_cells calls write_initial for that.
int create(snd_ctl_t *ctl, const cell_control &s)
{
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_info_set_interface(info, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_info_set_name(info, s.name.c_str());
    // Without this call the access bits stay 0, which the kernel takes as readable and writable.
    if (s.read_only)
        snd_ctl_elem_info_set_read_write(info, 1, 0);
    switch (s.type) {
    case EMU_TYPE_BYTES:
        return snd_ctl_add_bytes_elem_set(ctl, info, 1, s.count);
    case EMU_TYPE_INTEGER:
        return snd_ctl_add_integer_elem_set(ctl, info, 1, s.count, s.min, s.max, s.step);
    case EMU_TYPE_BOOLEAN:
        return snd_ctl_add_boolean_elem_set(ctl, info, 1, s.count);
    case EMU_TYPE_ENUMERATED: {
        // Holds only pointers into s.items, whose strings outlive the call below.
        std::vector<const char *> labels;
        for (const auto &item : s.items)
            labels.push_back(item.c_str());
        return snd_ctl_add_enumerated_elem_set(
            ctl, info, 1, s.count, static_cast<unsigned int>(labels.size()), labels.data());
    }
    }
    // Reached only when the type is none of the cases above.
    return -EINVAL;
}

// Needs a writable control that create has already added and, for types other than bytes, at least
// s.count entries in s.values.
int write_initial(snd_ctl_t *ctl, const cell_control &s)
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    set_id(id, s.name);
    snd_ctl_elem_value_t *value;
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_value_set_id(value, id);
    if (s.type == EMU_TYPE_BYTES) {
        // snd_ctl_elem_set_bytes takes a non-const pointer, so it is given a copy of the const
        // cell's bytes.
        std::vector<uint8_t> data = s.bytes;
        snd_ctl_elem_set_bytes(value, data.data(), data.size());
    } else {
        for (unsigned int i = 0; i < s.count; ++i) {
            if (s.type == EMU_TYPE_INTEGER)
                snd_ctl_elem_value_set_integer(value, i, s.values[i]);
            else if (s.type == EMU_TYPE_BOOLEAN)
                snd_ctl_elem_value_set_boolean(value, i, s.values[i]);
            else
                snd_ctl_elem_value_set_enumerated(value, i, static_cast<unsigned int>(s.values[i]));
        }
    }
    int err = snd_ctl_elem_write(ctl, value);
    // A positive result means the write changed the value, which is success too, so it becomes 0.
    return err < 0 ? err : 0;
}

// Looks at both vectors, so it needs no test of the type; an empty vector counts as zeros.
// add_cells uses it to stay quiet about a read-only control that loses nothing by not being
// written.
bool all_zero(const cell_control &s)
{
    for (uint8_t b : s.bytes)
        if (b != 0)
            return false;
    for (long v : s.values)
        if (v != 0)
            return false;
    return true;
}

int remove_one(snd_ctl_t *ctl, const std::string &name)
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    set_id(id, name);
    return snd_ctl_elem_remove(ctl, id);
}

// The same info can serve one name after another, because its id is set afresh on each call. On
// success it also keeps the id that difference needs for its item queries.
int info_of(snd_ctl_t *ctl, const std::string &name, snd_ctl_elem_info_t *info)
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    set_id(id, name);
    snd_ctl_elem_info_set_id(info, id);
    return snd_ctl_elem_info(ctl, info);
}

const char *type_name(emu_type t)
{
    switch (t) {
    case EMU_TYPE_BOOLEAN:
        return "boolean";
    case EMU_TYPE_INTEGER:
        return "integer";
    case EMU_TYPE_ENUMERATED:
        return "enumerated";
    case EMU_TYPE_BYTES:
        return "bytes";
    }
    return "?";
}

// What differs between the control on the card and the one the cell needs ("" when nothing).
std::string difference(snd_ctl_t *ctl, const cell_control &s, snd_ctl_elem_info_t *info)
{
    // The comparison relies on emu_type using the same numbers as alsa-lib's element types. It has
    // to come first, because the range getters below are valid only for an integer control and the
    // item getters only for an enumerated one.
    auto type = static_cast<int>(snd_ctl_elem_info_get_type(info));
    if (type != static_cast<int>(s.type))
        return std::string("is not a ") + type_name(s.type) + " control";
    unsigned int count = snd_ctl_elem_info_get_count(info);
    if (count != s.count)
        return "holds " + std::to_string(count) + " where the program has " +
               std::to_string(s.count);
    // With 0..100 on the card and 0..127 in the program, the answer is "has the range 0..100 where
    // the program has 0..127".
    if (s.type == EMU_TYPE_INTEGER &&
        (snd_ctl_elem_info_get_min(info) != s.min || snd_ctl_elem_info_get_max(info) != s.max))
        return "has the range " + std::to_string(snd_ctl_elem_info_get_min(info)) + ".." +
               std::to_string(snd_ctl_elem_info_get_max(info)) + " where the program has " +
               std::to_string(s.min) + ".." + std::to_string(s.max);
    if (s.type == EMU_TYPE_ENUMERATED) {
        unsigned int items = snd_ctl_elem_info_get_items(info);
        // Returning on unequal counts also keeps s.items[i] within bounds in the loop below.
        if (items != s.items.size())
            return "has " + std::to_string(items) + " items where the program has " +
                   std::to_string(s.items.size());
        for (unsigned int i = 0; i < items; ++i) {
            // The kernel hands out one item name per query, so the item number is set and the info
            // is read again for each one.
            snd_ctl_elem_info_set_item(info, i);
            if (snd_ctl_elem_info(ctl, info) < 0)
                return "cannot tell its item " + std::to_string(i);
            if (s.items[i] != snd_ctl_elem_info_get_item_name(info))
                return "has the item '" + std::string(snd_ctl_elem_info_get_item_name(info)) +
                       "' where the program has '" + s.items[i] + "'";
        }
    }
    bool writable = snd_ctl_elem_info_is_writable(info) != 0;
    // The flags have opposite senses, so equal values are the mismatch: writable although
    // read_only is set, or not writable although it is clear.
    if (writable == s.read_only)
        return writable ? "is writable where read-only was asked" : "is read-only";
    return "";
}

// The type a signal handler may write while the main flow reads it.
volatile std::sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

// Until standard input closes or a stop signal arrives.
void wait_for_release()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the read below must return on the signal
    // The handlers go in only once lock_cells holds all its locks. Before that, a signal has its
    // default action and ends the process, which closes the handle and drops the locks.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    char buffer[256];
    while (stop_requested == 0) {
        // Input is read only to notice its end; the bytes are thrown away.
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // A read cut short by a signal fails with EINTR and goes back to the loop test, which sees
        // the flag. Other errors end the wait, since trying again could spin forever.
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
}

} // namespace

// One handle creates, writes and rolls back. The kernel makes it the owner of the new controls, so
// it may write and remove them while other processes are kept out until it closes.
int add_cells(const std::string &device, const std::vector<cell_control> &controls)
{
    ctl_ptr ctl = open_card(device);
    if (!ctl)
        return exit_unreachable;
    std::vector<std::string> added;
    // Removes the newest first and returns exit_card, so a failing branch can return its result
    // directly. Only names in added are touched: when the very first cell is already on the card,
    // nothing is removed and no message is printed.
    auto roll_back = [&] {
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            remove_one(ctl.get(), *it);
        if (!added.empty())
            say("removed the %zu controls this run had added; the card is as it was", added.size());
        return exit_card;
    };
    for (const auto &s : controls) {
        int err = create(ctl.get(), s);
        if (err == -EBUSY) {
            say("'%s' is already on %s: the program is already loaded (`c7e-kcard remove` "
                "takes it off)",
                s.name.c_str(), device.c_str());
            return roll_back();
        }
        if (err < 0 && no_user_controls(err)) {
            say("%s does not take user controls (%s): it needs a kernel card such as snd-aloop's",
                device.c_str(), snd_strerror(err));
            return roll_back();
        }
        if (err < 0) {
            say("cannot add '%s' (%s, %u %s) to %s: %s", s.name.c_str(), type_name(s.type), s.count,
                s.type == EMU_TYPE_BYTES ? "bytes" : "values", device.c_str(), snd_strerror(err));
            return roll_back();
        }
        // Recorded before the value is written, so that a failed write rolls this control back
        // too: if the third write fails, the third, second and first are removed.
        added.push_back(s.name);
        if (s.read_only) {
            if (!all_zero(s))
                say("note: '%s' is read-only and holds zeros: a read-only control cannot be "
                    "given its initial value",
                    s.name.c_str());
            // The kernel refuses a write to a control without write access, so trying it would
            // roll back the whole run.
            continue;
        }
        err = write_initial(ctl.get(), s);
        if (err < 0) {
            say("cannot write the initial value of '%s': %s", s.name.c_str(), snd_strerror(err));
            return roll_back();
        }
    }
    std::printf("added %zu controls to %s\n", added.size(), device.c_str());
    return exit_ok;
}

// Goes on after a failure so that one held control does not keep the rest on the card; status
// stays at exit_card from then on. With required set, a name given twice fails, because the first
// pass removes it and the second finds it missing.
int remove_cells(const std::string &device, const std::vector<std::string> &names, bool required)
{
    ctl_ptr ctl = open_card(device);
    if (!ctl)
        return exit_unreachable;
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    size_t removed = 0, absent = 0;
    std::vector<std::string> own; // the card's own controls of these names
    int status = exit_ok;
    for (const auto &name : names) {
        int err = info_of(ctl.get(), name, info);
        if (err == -ENOENT) {
            ++absent;
            if (required) {
                say("no control '%s' on %s", name.c_str(), device.c_str());
                status = exit_card;
            }
            continue;
        }
        if (err < 0) {
            say("cannot look at '%s': %s", name.c_str(), snd_strerror(err));
            status = exit_card;
            continue;
        }
        if (!snd_ctl_elem_info_is_user(info)) {
            // Without required, only the first such name gets a line: three of them give one line
            // and "(3 are the card's own: left alone)" in the summary.
            if (required || own.empty()) // the summary counts the others
                say("'%s' is the card's own control, not a user control: left alone", name.c_str());
            own.push_back(name);
            status = exit_card;
            continue;
        }
        err = remove_one(ctl.get(), name);
        if (err < 0) {
            say("cannot remove '%s': %s%s", name.c_str(), snd_strerror(err),
                err == -EBUSY ? " (another process holds it: locked, or still open by its "
                                "creator)"
                              : "");
            status = exit_card;
            continue;
        }
        ++removed;
    }
    std::printf("removed %zu controls from %s", removed, device.c_str());
    if (absent > 0 && !required)
        std::printf(" (%zu were not there)", absent);
    if (!own.empty())
        std::printf(" (%zu are the card's own: left alone)", own.size());
    std::printf("\n");
    return status;
}

// Goes from the list to the card, so controls that only the card has are not reported. An empty
// list matches: 0 of 0 gives exit_ok.
int card_status(const std::string &device, const std::vector<cell_control> &controls)
{
    ctl_ptr ctl = open_card(device);
    if (!ctl)
        return exit_unreachable;
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    size_t matching = 0;
    for (const auto &s : controls) {
        int err = info_of(ctl.get(), s.name, info);
        std::string why;
        if (err == -ENOENT)
            why = "is missing";
        else if (err < 0)
            why = std::string("cannot be queried: ") + snd_strerror(err);
        else
            why = difference(ctl.get(), s, info);
        if (why.empty())
            ++matching;
        else
            std::printf("'%s' %s\n", s.name.c_str(), why.c_str());
    }
    std::printf("%s: %zu of %zu cells present and matching\n", device.c_str(), matching,
                controls.size());
    return matching == controls.size() ? exit_ok : exit_card;
}

// The locks belong to the open handle, so ctl has to live through the wait.
int lock_cells(const std::string &device, const std::vector<std::string> &names)
{
    ctl_ptr ctl = open_card(device);
    if (!ctl)
        return exit_unreachable;
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    for (const auto &name : names) {
        set_id(id, name);
        int err = snd_ctl_elem_lock(ctl.get(), id);
        if (err < 0) {
            say("cannot lock '%s': %s%s", name.c_str(), snd_strerror(err),
                err == -EBUSY ? " (another process holds it: locked, or still open by its "
                                "creator)"
                : no_user_controls(err) ? " (the card has no element locks)"
                                        : "");
            return exit_card; // closing the handle releases the locks taken so far
        }
        std::printf("locked %s\n", name.c_str());
    }
    // Stdout is buffered when it is a pipe, so without the flush a program waiting for the
    // "locked" lines would not see them until the wait is over.
    std::fflush(stdout);
    wait_for_release();
    for (const auto &name : names) {
        set_id(id, name);
        snd_ctl_elem_unlock(ctl.get(), id);
    }
    return exit_ok;
}

} // namespace kcard
