/* SPDX-License-Identifier: MIT */
/* The state file: the card shared by processes, changed under a lock and saved whole. */
#include "state_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace emu {
namespace {

using file_mark = card_state::file_mark;
using shared_file = card_state::shared_file;

// The largest state file read: many times any card's (the default card is 10 KB, one with
// 10,000 more cells under 1 MB), so that what is not a card cannot grow the process without end.
constexpr long long max_file_size = 32LL << 20;

// A state file's last line counts its controls: a file cut short, even at a line's end, lacks it.
constexpr std::string_view end_prefix = "# end of card: ";
constexpr std::string_view end_suffix = " controls";

// The time a change waits for the lock another process holds before it fails with EBUSY: a
// writer stopped in mid-save, or anything else that holds FILE.lock, must not freeze every
// writer. Many saves' time, and settable (VANTREL_EMU_LOCK_WAIT_MS) for tests that hold it.
constexpr long default_lock_wait_ms = 5000;
constexpr long max_lock_wait_ms = 3600000;
long lock_wait_ms = default_lock_wait_ms;

file_mark mark_of(const struct stat &st)
{
    file_mark m;
    m.known = true;
    m.device = static_cast<unsigned long>(st.st_dev);
    m.inode = static_cast<unsigned long>(st.st_ino);
    m.size = static_cast<long long>(st.st_size);
    m.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return m;
}

std::string errno_text(int code) { return std::strerror(code < 0 ? -code : code); }

// A refusal or a failed save, on stderr and for emu_last_error; the message names the file.
int report(card_state &s, int code, const std::string &message)
{
    s.last_error = message;
    std::fprintf(stderr, "vantrel_emu: %s\n", message.c_str());
    return code;
}

// 0 when `st` is a regular file (within the bound, when `bounded`), else why not. A FIFO would
// block its reader, a device such as /dev/zero never ends, a link could lead anywhere.
int check_kind(const std::string &path, const struct stat &st, bool bounded, std::string &why)
{
    if (S_ISLNK(st.st_mode)) {
        why = path + ": is a symbolic link; the card is kept only in a regular file "
                     "(name the link's target)";
        return -ELOOP;
    }
    if (S_ISDIR(st.st_mode)) {
        why = path + ": is a directory, not a card";
        return -EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + ": is not a regular file (a FIFO, a device or a socket holds no card)";
        return -EINVAL;
    }
    if (bounded && st.st_size > max_file_size) {
        why = path + ": is larger than a card can be (" + std::to_string(max_file_size) +
              " bytes at most)";
        return -EFBIG;
    }
    return 0;
}

// Reads the state file whole: 0 with `fd` holding it open, -ENOENT when there is none, or
// another negative errno with `why`. `mark` tells which file it was whenever there is one.
int read_whole(const std::string &path, std::string &text, file_mark &mark, int &fd,
               std::string &why)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        const int code = -errno;
        why = path + ": " + errno_text(code);
        return code;
    }
    mark = mark_of(st);
    int code = check_kind(path, st, true, why);
    if (code != 0)
        return code;
    // Neither blocking nor following a link: the path may have been replaced since the check.
    const int f = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) {
        code = -errno;
        why = path + ": " + errno_text(code);
        return code;
    }
    if (fstat(f, &st) != 0) {
        code = -errno;
        why = path + ": " + errno_text(code);
    } else {
        mark = mark_of(st);
        code = check_kind(path, st, true, why);
    }
    text.clear();
    char buffer[65536];
    while (code == 0) {
        const ssize_t n = read(f, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = -errno;
            why = path + ": " + errno_text(code);
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(max_file_size)) {
            code = -EFBIG;
            why = path + ": is larger than a card can be";
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    if (code != 0) {
        close(f);
        return code;
    }
    fd = f;
    return 0;
}

// The card in the text of a state file: 0, or -EIO and why when it is not one whole card.
int parse_state(const std::string &path, const std::string &text, program &out, std::string &why)
{
    const std::string not_whole = path + ": not a whole card (it does not end with its line '" +
                                  std::string(end_prefix) + "N" + std::string(end_suffix) +
                                  "': cut short, or saved by an older emulator)";
    if (text.empty() || text.back() != '\n') {
        why = not_whole;
        return -EIO;
    }
    const size_t before = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
    const size_t start = before == std::string::npos ? 0 : before + 1;
    const std::string_view last(text.data() + start, text.size() - 1 - start);
    if (!last.starts_with(end_prefix) || !last.ends_with(end_suffix) ||
        last.size() <= end_prefix.size() + end_suffix.size()) {
        why = not_whole;
        return -EIO;
    }
    const std::string count(
        last.substr(end_prefix.size(), last.size() - end_prefix.size() - end_suffix.size()));
    char *end = nullptr;
    errno = 0;
    const unsigned long long expected = std::strtoull(count.c_str(), &end, 10);
    if (errno != 0 || end == count.c_str() || *end != '\0') {
        why = not_whole;
        return -EIO;
    }
    std::string error;
    if (!parse_program(text, out, error)) {
        why = path + ": " + error;
        return -EIO;
    }
    if (out.size() != expected) {
        why = path + ": holds " + std::to_string(out.size()) + " controls, its end line says " +
              count;
        return -EIO;
    }
    return 0;
}

std::string state_text(const program &prog)
{
    std::string text = "# The emulated card's state (" EMU_DEVICE_NAME ")\n";
    text += format_program(prog);
    text.append(end_prefix).append(std::to_string(prog.size())).append(end_suffix) += '\n';
    return text;
}

void hold(shared_file &f, int fd, const file_mark &mark)
{
    if (f.held >= 0)
        close(f.held);
    f.held = fd;
    f.mark = mark;
}

// A refusal is printed once per file: a reader asks on every access.
int refuse(card_state &s, int code, const file_mark &mark, const std::string &why)
{
    s.last_error = why + ": refused";
    if (mark.known && mark == s.shared.refused)
        return code;
    s.shared.refused = mark;
    return report(s, code, s.last_error);
}

// A state file read and parsed, as the two readers below need it.
struct state_read {
    int code = 0;       // 0, -ENOENT (no file yet), or why it cannot be taken
    bool empty = false; // no card in it yet (made by mktemp, say)
    program card;
    file_mark mark;
    int fd = -1; // held open when code is 0, closed otherwise
    std::string why;
};

state_read read_state(const std::string &path)
{
    state_read r;
    std::string text;
    r.code = read_whole(path, text, r.mark, r.fd, r.why);
    r.empty = text.empty();
    if (r.code == 0 && !r.empty)
        r.code = parse_state(path, text, r.card, r.why);
    if (r.code != 0 && r.fd >= 0) {
        close(r.fd);
        r.fd = -1;
    }
    return r;
}

// Takes in the file's values when it is not the file this process last read or wrote.
// 0, or the negative errno of a file that cannot be read or is not a whole card.
int take_in(card_state &s)
{
    shared_file &f = s.shared;
    struct stat st {};
    if (lstat(f.path.c_str(), &st) == 0 && f.held >= 0 && mark_of(st) == f.mark)
        return 0;
    state_read r = read_state(f.path);
    if (r.code == -ENOENT)
        return 0; // nothing saved yet
    if (r.code != 0)
        return refuse(s, r.code, r.mark, r.why);
    // Values only: the controls this process knows stay where they are (callers hold their
    // indices), so a file of another shape changes only what both have alike. An empty file
    // (made by mktemp, say) holds no card yet.
    // Each control another process changed raises one value event, as its write would have.
    for (const control &other : r.card) {
        control *mine = find(other.name);
        if (mine == nullptr || mine->type != other.type || mine->count != other.count)
            continue;
        const bool changed = mine->values != other.values || mine->bytes != other.bytes;
        mine->values = other.values;
        mine->bytes = other.bytes;
        if (changed)
            notify(mine->name, event_value);
    }
    hold(f, r.fd, r.mark);
    return 0;
}

// Refuses a state path that holds something other than a regular file before a lock file is
// made beside it (no FILE.lock in /dev for /dev/zero).
int check_path(card_state &s)
{
    struct stat st {};
    if (lstat(s.shared.path.c_str(), &st) != 0)
        return 0; // none yet, or nowhere to make one: the lock or the save says which
    std::string why;
    const int code = check_kind(s.shared.path, st, false, why);
    return code != 0 ? refuse(s, code, mark_of(st), why) : 0;
}

// Locks `fd` within lock_wait_ms: 0, -EBUSY when another process held the lock all that time,
// or the errno. A waiting flock cannot be given a bound without a signal (which is the host
// process's), so the wait asks again and again; often, since a writer that saves in a loop
// leaves the lock free only between two saves, and a waiter that asks seldom would miss those
// gaps for longer than the bound (a few thousand cheap calls a second, while it waits).
int lock_within(int fd)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(lock_wait_ms);
    std::chrono::microseconds pause(20);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return -errno;
        const auto now = clock::now();
        if (now >= until)
            return -EBUSY;
        std::this_thread::sleep_for(std::min<clock::duration>(pause, until - now));
        pause = std::min(pause * 2, std::chrono::microseconds(200));
    }
}

// Takes the lock: FILE.lock beside the file, made at first use and never removed, since a
// lock file removed while another process waits on it would let two hold the lock.
int lock(card_state &s)
{
    shared_file &f = s.shared;
    const std::string path = f.path + ".lock";
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A lock belongs to the open file, which a forked child shares: the child's own keeps the
    // two apart. Closing the inherited one leaves the parent's lock as it is.
    if (f.lock >= 0 && f.lock_pid != getpid()) {
        close(f.lock);
        f.lock = -1;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (f.lock < 0) {
            // Opened before it is made: in a sticky directory another user's lock file cannot
            // be opened for creation, and a read-only descriptor is all a lock needs.
            f.lock = open(path.c_str(), flags);
            if (f.lock < 0 && errno == ENOENT)
                f.lock = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (f.lock < 0 && errno == EEXIST)
                continue;
            if (f.lock < 0) {
                const int code = -errno;
                return report(s, code, path + ": cannot open the lock file: " + errno_text(code));
            }
            f.lock_pid = getpid();
        }
        struct stat held {};
        if (fstat(f.lock, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(f.lock);
            f.lock = -1;
            return report(s, -EINVAL, path + ": the lock file is not a regular file");
        }
        if (const int code = lock_within(f.lock); code == -EBUSY) {
            return report(s, code,
                          path + ": another process has held the lock for over " +
                              std::to_string(lock_wait_ms) + " ms: the card is not changed");
        } else if (code != 0) {
            return report(s, code, path + ": cannot lock: " + errno_text(code));
        }
        // A lock on a file that was removed or replaced meanwhile keeps nobody out.
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino)
            return 0;
        close(f.lock);
        f.lock = -1;
    }
    return report(s, -EAGAIN, path + ": the lock file keeps being replaced");
}

void unlock(card_state &s)
{
    if (s.shared.lock >= 0)
        flock(s.shared.lock, LOCK_UN);
}

std::string dir_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files of saves that never ended (a process killed while saving). Run
// under the lock, where no live process saves; the check of the process spares one that is
// alive all the same (an emulator that takes no lock).
void sweep(const std::string &path)
{
    DIR *dir = opendir(dir_of(path).c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = base_of(path) + ".tmp.";
    const pid_t self = getpid();
    while (const dirent *entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        const char *digits = entry->d_name + prefix.size();
        char *end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits || pid <= 0 || (*end != '\0' && *end != '.'))
            continue;
        if (pid != self && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
            continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

int write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

mode_t creation_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Saves the card, under the lock: written to a new file of an unguessable name in the same
// directory, given the old file's owner and mode, and renamed over it, so that a reader sees one
// whole card or the other. 0, or the negative errno (reported, naming the file).
int save_card(card_state &s)
{
    shared_file &f = s.shared;
    struct stat old {};
    bool had = false;
    std::string why;
    if (lstat(f.path.c_str(), &old) == 0) {
        const int code = check_kind(f.path, old, false, why);
        if (code != 0)
            return report(s, code, why + ": the card is not saved");
        had = true;
    } else if (errno != ENOENT) {
        const int code = -errno;
        return report(s, code, f.path + ": cannot save the card: " + errno_text(code));
    }
    if (!f.swept) {
        sweep(f.path);
        f.swept = true;
    }
    std::string temp = f.path + ".tmp." + std::to_string(getpid()) + ".XXXXXX";
    // mkostemp creates exclusively (O_EXCL), so neither a file nor a link of that name is used.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int code = -errno;
        return report(s, code, f.path + ": cannot save the card: " + errno_text(code));
    }
    const char *step = "writing it";
    int code = write_all(fd, state_text(s.prog));
    struct stat made {};
    if (code == 0 && had && fstat(fd, &made) == 0 &&
        (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        code = -errno;
        step = "keeping its owner";
    }
    if (code == 0 && fchmod(fd, had ? (old.st_mode & 07777) : creation_mode()) != 0) {
        code = -errno;
        step = "keeping its mode";
    }
    if (code == 0 && rename(temp.c_str(), f.path.c_str()) != 0) {
        code = -errno;
        step = "replacing it";
    }
    if (code != 0) {
        close(fd);
        unlink(temp.c_str());
        return report(s, code,
                      f.path + ": cannot save the card (" + step + "): " + errno_text(code));
    }
    struct stat st {};
    file_mark mark;
    if (fstat(fd, &st) == 0)
        mark = mark_of(st);
    hold(f, fd, mark);
    return 0;
}

} // namespace

void open_state_file(card_state &s, const char *path)
{
    shared_file &f = s.shared;
    f.path = path;
    if (const char *wait = std::getenv("VANTREL_EMU_LOCK_WAIT_MS"); wait != nullptr) {
        char *end = nullptr;
        errno = 0;
        const long ms = std::strtol(wait, &end, 10);
        if (errno != 0 || end == wait || *end != '\0' || ms < 0 || ms > max_lock_wait_ms)
            report(s, -EINVAL,
                   std::string("VANTREL_EMU_LOCK_WAIT_MS='") + wait + "' is not 0 to " +
                       std::to_string(max_lock_wait_ms) + " ms; the lock is waited for " +
                       std::to_string(default_lock_wait_ms) + " ms");
        else
            lock_wait_ms = ms;
    }
    state_read r = read_state(f.path);
    if (r.code == -ENOENT)
        return; // the first save makes it
    if (r.code != 0) {
        f.refused = r.mark;
        s.last_error = r.why + ": refused";
        report(s, r.code, s.last_error + "; the card starts as the default program");
        return;
    }
    // An empty file (made by mktemp, say) holds no card yet: the default program stays.
    if (!r.empty)
        s.prog = std::move(r.card);
    hold(f, r.fd, r.mark);
}

void refresh()
{
    card_state &s = state();
    if (s.shared.path.empty() || s.shared.depth > 0)
        return;
    // A reader goes on with the card it has; the file's fault was reported, and a write says so.
    (void)take_in(s);
}

int watch_fd()
{
    shared_file &f = state().shared;
    if (f.path.empty())
        return -1;
    if (f.watch >= 0)
        return f.watch;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    // The directory, not the file: every save renames a new file over it.
    if (inotify_add_watch(fd, dir_of(f.path).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        close(fd);
        return -1;
    }
    f.watch = fd;
    return fd;
}

void take_watched()
{
    shared_file &f = state().shared;
    if (f.watch < 0)
        return;
    // What changed is read from the file itself; the notices only say when to look.
    alignas(inotify_event) char buffer[4096];
    while (read(f.watch, buffer, sizeof buffer) > 0) {
    }
    refresh();
}

shared_change::shared_change(bool take_in_first)
{
    card_state &s = state();
    if (s.shared.path.empty())
        return;
    shared_ = true;
    if (s.shared.depth++ > 0)
        return;
    status_ = check_path(s);
    if (status_ == 0)
        status_ = lock(s);
    locked_ = status_ == 0;
    if (status_ == 0 && take_in_first)
        status_ = take_in(s);
}

shared_change::~shared_change()
{
    if (!shared_)
        return;
    card_state &s = state();
    --s.shared.depth;
    if (locked_)
        unlock(s);
}

void shared_change::keep(const control &c)
{
    if (!shared_)
        return;
    const program &prog = state().prog;
    kept_.emplace(static_cast<size_t>(&c - prog.data()), c);
}

void shared_change::keep_program()
{
    if (shared_)
        kept_program_ = state().prog;
}

int shared_change::save()
{
    if (!shared_)
        return 0;
    card_state &s = state();
    const int code = save_card(s);
    if (code == 0)
        return 0;
    if (kept_program_) {
        s.prog = std::move(*kept_program_);
        program_changed();
    } else if (kept_ && kept_->first < s.prog.size()) {
        s.prog[kept_->first] = std::move(kept_->second);
    }
    kept_.reset();
    kept_program_.reset();
    return code;
}

} // namespace emu
