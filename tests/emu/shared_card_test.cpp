// SPDX-License-Identifier: MIT
// Processes that share the emulated card through its state file: simultaneous writers lose
// nothing, a save that fails is the writer's error, and a state path that holds no card is
// refused by name. Each case runs real processes (amixer, the console, a small writer) and waits
// for them to end.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "emu_fixture.h"

namespace fs = std::filesystem;

namespace {

struct hctl_closer {
    void operator()(snd_hctl_t *h) const { snd_hctl_close(h); }
};
using hctl_ptr = std::unique_ptr<snd_hctl_t, hctl_closer>;

// Why amixer cannot take part here, or NULL.
const char *amixer_missing()
{
#if defined(VC7E_EMU_NO_AMIXER)
    return "an uninstrumented amixer cannot load this build's module";
#else
    if (std::system("command -v amixer > /dev/null 2>&1") != 0)
        return "amixer (alsa-utils) not installed";
    return nullptr;
#endif
}

// The writer program with its arguments; in a cross build it runs under the emulator the tests
// run under.
std::vector<std::string> writer_argv(std::vector<std::string> args)
{
    std::vector<std::string> argv;
    if (*VC7E_CHILD_EMULATOR != '\0')
        argv.emplace_back(VC7E_CHILD_EMULATOR);
    argv.emplace_back(VC7E_SHARED_CARD_WRITER);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> watcher_argv(std::vector<std::string> args)
{
    std::vector<std::string> argv;
    if (*VC7E_CHILD_EMULATOR != '\0')
        argv.emplace_back(VC7E_CHILD_EMULATOR);
    argv.emplace_back(VC7E_SHARED_CARD_WATCHER);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

#define SKIP_WITHOUT_AMIXER()                                                                      \
    do {                                                                                           \
        if (const char *why = amixer_missing())                                                    \
            GTEST_SKIP() << why;                                                                   \
    } while (0)

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

// The state file's line of an integer control of two values, as the card saves it.
std::string volume_line(const char *name, int value)
{
    return std::string("integer \"") + name + "\" 2 0 63 1 = " + std::to_string(value) + " " +
           std::to_string(value) + "\n";
}

// The temporary files beside a state file.
std::vector<std::string> temporaries(const std::string &state)
{
    std::vector<std::string> found;
    const fs::path path(state);
    const std::string prefix = path.filename().string() + ".tmp.";
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(path.parent_path(), ignored))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path().filename().string());
    return found;
}

// Counts a 4-byte cell up `n` times through a handle of its own, as shared_card_writer does:
// the number of reads that did not give back the last write.
long count_up(const char *name, long n)
{
    snd_hctl_t *opened = nullptr;
    if (snd_hctl_open(&opened, EMU_DEVICE_NAME, 0) < 0)
        return -1;
    const hctl_ptr h(opened);
    if (snd_hctl_load(h.get()) < 0)
        return -1;
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    snd_hctl_elem_t *cell = snd_hctl_find_elem(h.get(), id);
    snd_ctl_elem_value_t *value;
    snd_ctl_elem_value_alloca(&value);
    if (cell == nullptr || snd_hctl_elem_read(cell, value) < 0)
        return -1;
    auto word = [&] {
        const auto *b = static_cast<const uint8_t *>(snd_ctl_elem_value_get_bytes(value));
        return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    };
    uint32_t mine = word();
    long lost = 0;
    for (long i = 0; i < n; ++i) {
        if (snd_hctl_elem_read(cell, value) < 0)
            return -1;
        lost += word() != mine;
        ++mine;
        uint8_t b[4] = {static_cast<uint8_t>(mine >> 24), static_cast<uint8_t>(mine >> 16),
                        static_cast<uint8_t>(mine >> 8), static_cast<uint8_t>(mine)};
        snd_ctl_elem_set_bytes(value, b, sizeof b);
        if (snd_hctl_elem_write(cell, value) < 0)
            return -1;
    }
    return lost;
}

// The case's own waits on the card's lock (in this process) have no descriptor to poll: a guard
// against one that never ends ends the case, by name, long before the test's timeout.
constexpr unsigned int case_guard_s = 60;

extern "C" void case_stuck(int)
{
    static const char said[] = "SharedCard: the case did not end within 60 s (a lock never "
                               "released?)\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, said, sizeof said - 1);
    _exit(124);
}

class SharedCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGALRM, case_stuck);
        alarm(case_guard_s);
        // On tmpfs when there is one: ext4 starts writing back a file renamed over another,
        // which would cost the 10,000 saves below seconds and tests nothing of the card's.
        const fs::path base = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                             : fs::temp_directory_path();
        std::string pattern = (base / "vc7e-shared-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        state_ = dir_ + "/card";
    }

    void TearDown() override
    {
        alarm(0);
        std::error_code ignored;
        for (const auto &entry : fs::recursive_directory_iterator(dir_, ignored))
            if (entry.is_directory(ignored))
                chmod(entry.path().c_str(), 0755);
        fs::remove_all(dir_, ignored);
    }

    child_options amixer(const std::string &state, std::vector<std::string> args)
    {
        child_options o;
        o.argv = {"amixer", "-D", EMU_DEVICE_NAME};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = {"VANTREL_EMU_STATE=" + state};
        o.output = next_output();
        return o;
    }

    child_result run(child_options o) { return run_child(o, o.output); }

    std::string next_output() { return dir_ + "/out." + std::to_string(outputs_++); }

    std::string dir_;
    std::string state_;
    int outputs_ = 0;
};

// Four processes write 10,000 times between them, each counting up its own cell, all at once:
// every read gives back the reader's last write, and the file ends with every count.
TEST_F(SharedCard, FourSimultaneousWritersLoseNoWrite)
{
    constexpr long per_writer = 2500;
    const std::vector<std::string> cells = {"Gain1940AlgNS1", "Gain1940AlgNS2", "Gain1940AlgNS3",
                                            "Gain1940AlgNS4"};
    write_text(state_, ""); // as mktemp leaves it: the card starts as the default program
    int gate[2];
    int ready[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    std::vector<pid_t> writers;
    for (const auto &cell : cells) {
        child_options o;
        o.argv = writer_argv({cell, std::to_string(per_writer)});
        o.env = {"VANTREL_EMU_STATE=" + state_};
        o.output = next_output();
        o.stdin_fd = gate[0];
        o.stdout_fd = ready[1];
        writers.push_back(start_child(o));
    }
    close(gate[0]);
    close(ready[1]);
    // Every writer has the card open before any writes.
    std::string said;
    char buffer[256];
    ssize_t n = 0;
    size_t ready_count = 0;
    while (ready_count < cells.size() && (n = read_guarded(ready[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<size_t>(n));
        ready_count = 0;
        for (size_t at = said.find("ready\n"); at != std::string::npos;
             at = said.find("ready\n", at + 1))
            ++ready_count;
    }
    ASSERT_EQ(ready_count, cells.size()) << said;
    close(gate[1]);
    while ((n = read_guarded(ready[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    close(ready[0]);
    for (pid_t pid : writers)
        EXPECT_EQ(wait_child(pid), 0) << said;

    size_t clean = 0;
    for (size_t at = said.find("lost 0\n"); at != std::string::npos;
         at = said.find("lost 0\n", at + 1))
        ++clean;
    EXPECT_EQ(clean, cells.size()) << said;
    const std::string text = read_text(state_);
    char expected[64];
    std::snprintf(expected, sizeof expected, " 4 = %08lX\n", 0x00800000L + 1 + per_writer);
    for (const auto &cell : cells)
        EXPECT_NE(text.find("bytes \"" + cell + "\"" + expected), std::string::npos) << cell;
    EXPECT_TRUE(text.ends_with("# end of card: 131 controls\n"));
    EXPECT_TRUE(temporaries(state_).empty());
}

// A subscriber in one process hears the writes of others to the shared file: one value event
// for each control they changed, none for a write of the value the control already holds.
TEST_F(SharedCard, AnotherProcessesWritesReachASubscriberAsValueEvents)
{
    SKIP_WITHOUT_AMIXER();
    int said_fd[2];
    ASSERT_EQ(pipe2(said_fd, O_CLOEXEC), 0);
    child_options o;
    o.argv = watcher_argv({"2"});
    o.env = {"VANTREL_EMU_STATE=" + state_};
    o.output = next_output();
    o.stdout_fd = said_fd[1];
    const pid_t watcher = start_child(o);
    close(said_fd[1]);
    std::string said;
    char buffer[256];
    ssize_t n = 0;
    while (said.find("ready\n") == std::string::npos &&
           (n = read_guarded(said_fd[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    ASSERT_EQ(said, "ready\n") << read_text(o.output);
    // Changed, the same as the program's initial item, changed: two events, whichever order.
    for (const std::vector<std::string> &cset :
         {std::vector<std::string>{"cset", "name=Lineout Playback Volume", "10,10"},
          std::vector<std::string>{"cset", "name=DAC Playback Mux", "AIFIN"},
          std::vector<std::string>{"cset", "name=Headphone Playback Volume", "5,5"}}) {
        const child_result r = run(amixer(state_, cset));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    while ((n = read_guarded(said_fd[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    close(said_fd[0]);
    EXPECT_EQ(wait_child(watcher), 0) << said << read_text(o.output);
    std::vector<std::string> events;
    std::istringstream lines(said.substr(6));
    for (std::string line; std::getline(lines, line);)
        events.push_back(line);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"event Headphone Playback Volume value",
                                                "event Lineout Playback Volume value"}))
        << said;
}

// Two amixer processes set two controls of one card at the same moment, 200 times: after each
// pair both values are in the file.
TEST_F(SharedCard, SimultaneousAmixerPairsLoseNothing)
{
    SKIP_WITHOUT_AMIXER();
    int lost = 0;
    for (int round = 0; round < 200; ++round) {
        const int line = round % 64;
        const int phones = 63 - round % 64;
        auto first = amixer(state_, {"cset", "name=Lineout Playback Volume",
                                     std::to_string(line) + "," + std::to_string(line)});
        auto second = amixer(state_, {"cset", "name=Headphone Playback Volume",
                                      std::to_string(phones) + "," + std::to_string(phones)});
        const pid_t a = start_child(first);
        const pid_t b = start_child(second);
        ASSERT_EQ(wait_child(a), 0) << read_text(first.output);
        ASSERT_EQ(wait_child(b), 0) << read_text(second.output);
        const std::string text = read_text(state_);
        if (text.find(volume_line("Lineout Playback Volume", line)) == std::string::npos ||
            text.find(volume_line("Headphone Playback Volume", phones)) == std::string::npos)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "of 200 pairs";
}

// A save that fails reaches the writer: amixer reports the errno, the library's write fails and
// the console says so; the file keeps the card it had and no temporary file is left.
TEST_F(SharedCard, ASaveThatFailsIsTheWritersError)
{
    SKIP_WITHOUT_AMIXER();
    struct failing_save {
        const char *name;
        // Makes the case in the test's directory: the state path, and a file size limit.
        std::function<std::string(long long &limit)> make;
        const char *error;
        bool unprivileged; // the writers run as nobody when the test runs as root
    };
    const std::vector<failing_save> cases = {
        {"a directory removed",
         [&](long long &) {
             const std::string gone = dir_ + "/gone";
             mkdir(gone.c_str(), 0755);
             rmdir(gone.c_str());
             return gone + "/card";
         },
         "No such file or directory", false},
        {"a full file system (a file size limit, which binds root too)",
         [&](long long &limit) {
             limit = 4096; // less than a card
             return state_;
         },
         "File too large", false},
        {"a read-only directory",
         [&](long long &) {
             const std::string ro = dir_ + "/ro";
             chmod(dir_.c_str(), 0755); // nobody passes through to it
             mkdir(ro.c_str(), 0755);
             EXPECT_EQ(run(amixer(ro + "/card", {"cset", "name=Lineout Playback Volume", "5,5"}))
                           .status,
                       0);
             chmod(ro.c_str(), 0555);
             return ro + "/card";
         },
         "Permission denied", true},
    };
    // A whole card to start from, for the cases that keep the state file where it is.
    ASSERT_EQ(run(amixer(state_, {"cset", "name=Lineout Playback Volume", "5,5"})).status, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long long limit = -1;
        const std::string state = c.make(limit);
        const std::string before = read_text(state);

        auto cset = amixer(state, {"cset", "name=Lineout Playback Volume", "9,9"});
        cset.file_size_limit = limit;
        cset.unprivileged = c.unprivileged;
        const child_result by_amixer = run(cset);
        EXPECT_NE(by_amixer.status, 0) << by_amixer.output;
        EXPECT_NE(by_amixer.output.find(std::string("element write error: ") + c.error),
                  std::string::npos)
            << by_amixer.output;
        EXPECT_NE(by_amixer.output.find("vantrel_emu: " + state), std::string::npos)
            << by_amixer.output;

#if defined(VC7E_C7ECTL)
        child_options console;
        console.argv = {VC7E_C7ECTL, "--state", state, "--log-level", "err", "-e",
                        "init; init-done; amp out -20"};
        console.output = next_output();
        console.file_size_limit = limit;
        console.unprivileged = c.unprivileged;
        const child_result by_console = run(console);
        EXPECT_NE(by_console.status, 0) << by_console.output;
        EXPECT_NE(by_console.output.find("VL_ERR_FAILED"), std::string::npos)
            << by_console.output;
        EXPECT_NE(by_console.output.find("vantrel_emu: " + state), std::string::npos)
            << by_console.output;

#endif
        EXPECT_EQ(read_text(state), before);
        EXPECT_TRUE(temporaries(state).empty());
    }
}

// Within the process the change that could not be saved is put back, whichever way it came.
TEST_F(SharedCard, AChangeThatCannotBeSavedIsPutBack)
{
    // This case's own process (each case runs alone) shares the card from here on.
    ASSERT_EQ(setenv("VANTREL_EMU_STATE", state_.c_str(), 1), 0);
    ASSERT_EQ(emu_reset(), 0);
    const std::string saved = read_text(state_);
    ASSERT_TRUE(saved.ends_with(" controls\n"));
    hctl_ptr card = [] {
        snd_hctl_t *h = nullptr;
        EXPECT_EQ(snd_hctl_open(&h, EMU_DEVICE_NAME, 0), 0);
        EXPECT_EQ(snd_hctl_load(h), 0);
        return hctl_ptr(h);
    }();
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, "Lineout Playback Volume");
    snd_hctl_elem_t *volume = snd_hctl_find_elem(card.get(), id);
    ASSERT_NE(volume, nullptr);
    snd_ctl_elem_value_t *value;
    snd_ctl_elem_value_alloca(&value);

    // A full file system, for this process only.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);

    emu_journal_clear();
    snd_ctl_elem_value_set_integer(value, 0, 9);
    snd_ctl_elem_value_set_integer(value, 1, 9);
    const int written = snd_hctl_elem_write(volume, value);
    const int set_word = emu_set_word("Gain1940AlgNS1", 0, 0x00123456);
    const std::string why = emu_last_error();
    const int removed = emu_program_remove("Gain1940AlgNS1");

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(written, -EFBIG);
    ASSERT_EQ(emu_test::journal_of(EMU_OP_WRITE).size(), 1u);
    EXPECT_EQ(emu_test::journal_of(EMU_OP_WRITE)[0].result, -EFBIG);
    ASSERT_EQ(snd_hctl_elem_read(volume, value), 0);
    EXPECT_EQ(snd_ctl_elem_value_get_integer(value, 0), 0);
    EXPECT_EQ(set_word, -EFBIG);
    EXPECT_NE(why.find(state_ + ": cannot save the card"), std::string::npos) << why;
    uint32_t word = 0;
    EXPECT_EQ(emu_get_word("Gain1940AlgNS1", 0, &word), 0);
    EXPECT_EQ(word, 0x00800000u);
    EXPECT_EQ(removed, -EFBIG);
    EXPECT_TRUE(emu_has_control("Gain1940AlgNS1"));
    EXPECT_EQ(read_text(state_), saved);
    EXPECT_TRUE(temporaries(state_).empty());

    // With room again the same write is made and saved.
    snd_ctl_elem_value_set_integer(value, 0, 9);
    snd_ctl_elem_value_set_integer(value, 1, 9);
    EXPECT_EQ(snd_hctl_elem_write(volume, value), 0);
    EXPECT_NE(read_text(state_).find(volume_line("Lineout Playback Volume", 9)),
              std::string::npos);
}

// A state path that holds no card: reads go on with the default card and name the file and why;
// writes fail with an errno; nothing at the path changes, and no lock file is made beside
// what is not a regular file.
TEST_F(SharedCard, AStatePathThatHoldsNoCardIsRefusedByName)
{
    SKIP_WITHOUT_AMIXER();
    ASSERT_EQ(run(amixer(state_, {"cset", "name=Lineout Playback Volume", "5,5"})).status, 0);
    const std::string whole = read_text(state_);
    ASSERT_TRUE(whole.ends_with("# end of card: 131 controls\n"));
    std::string cut;
    {
        std::istringstream lines(whole);
        std::string line;
        for (int i = 0; i < 60 && std::getline(lines, line); ++i)
            cut += line + "\n";
    }
    struct odd_path {
        const char *name;
        std::function<std::string()> make;
        const char *reason;
        const char *error;
        bool regular;
    };
    const std::vector<odd_path> cases = {
        {"a FIFO",
         [&] {
             mkfifo((dir_ + "/fifo").c_str(), 0644);
             return dir_ + "/fifo";
         },
         "is not a regular file", "Invalid argument", false},
        {"a device that never ends", [] { return std::string("/dev/zero"); },
         "is not a regular file", "Invalid argument", false},
        {"a directory",
         [&] {
             mkdir((dir_ + "/dir").c_str(), 0755);
             return dir_ + "/dir";
         },
         "is a directory", "Is a directory", false},
        {"a symbolic link to a whole card",
         [&] {
             symlink(state_.c_str(), (dir_ + "/link").c_str());
             return dir_ + "/link";
         },
         "is a symbolic link", "Too many levels of symbolic links", false},
        {"a card cut at a line's end",
         [&] {
             write_text(dir_ + "/cut", cut);
             return dir_ + "/cut";
         },
         "not a whole card", "Input/output error", true},
        {"a program without the end line",
         [&] {
             fs::copy_file(VC7E_DEFAULT_PROGRAM, dir_ + "/program");
             return dir_ + "/program";
         },
         "not a whole card", "Input/output error", true},
        {"an end line that miscounts",
         [&] {
             std::string text = whole;
             text.replace(text.rfind("131"), 3, "130");
             write_text(dir_ + "/miscount", text);
             return dir_ + "/miscount";
         },
         "holds 131 controls, its end line says 130", "Input/output error", true},
        {"a file larger than a card can be",
         [&] {
             const std::string big = dir_ + "/big";
             write_text(big, whole);
             EXPECT_EQ(truncate(big.c_str(), 64LL << 20), 0); // sparse
             return big;
         },
         "is larger than a card can be", "File too large", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make();
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        const std::string text = c.regular ? read_text(path) : std::string();

        const child_result get = run(amixer(path, {"cget", "name=Lineout Playback Volume"}));
        EXPECT_EQ(get.status, 0) << get.output;
        EXPECT_NE(get.output.find("vantrel_emu: " + path + ": " + c.reason), std::string::npos)
            << get.output;
        EXPECT_NE(get.output.find(": values=0,0"), std::string::npos) << get.output;

        const child_result set = run(amixer(path, {"cset", "name=Lineout Playback Volume", "9,9"}));
        EXPECT_NE(set.status, 0) << set.output;
        EXPECT_NE(set.output.find(std::string("element write error: ") + c.error),
                  std::string::npos)
            << set.output;

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.regular) {
            EXPECT_TRUE(read_text(path) == text);
        } else {
            const std::string lock = path + ".lock";
            EXPECT_NE(access(lock.c_str(), F_OK), 0) << lock;
            unlink(lock.c_str()); // not left in /dev when the check fails
        }
    }
    EXPECT_EQ(read_text(state_), whole) << "the link's target";
}

// A process that holds the lock (a writer stopped in mid-save, say) holds other writers back
// only so long: each change waits the bound the emulator is given (short here), then fails with
// EBUSY, which the API, amixer and the console report, and leaves the card as it was. Once the
// lock is let go the same write is made.
TEST_F(SharedCard, AHeldLockFailsAWriteWithEbusyAfterItsBound)
{
    // This case's own process shares the card from here on, as do the children it starts.
    ASSERT_EQ(setenv("VANTREL_EMU_STATE", state_.c_str(), 1), 0);
    ASSERT_EQ(setenv("VANTREL_EMU_LOCK_WAIT_MS", "100", 1), 0);
    ASSERT_EQ(emu_reset(), 0);
    const std::string saved = read_text(state_);
    const std::string why = state_ + ".lock: another process has held the lock for over 100 ms";
    // Held by a description of its own, as another process's would be.
    const int held = open((state_ + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    auto write_volume = [](long v) {
        snd_hctl_t *opened = nullptr;
        if (snd_hctl_open(&opened, EMU_DEVICE_NAME, 0) < 0)
            return -ENODEV;
        const hctl_ptr h(opened);
        if (snd_hctl_load(h.get()) < 0)
            return -ENODEV;
        snd_ctl_elem_id_t *id;
        snd_ctl_elem_id_alloca(&id);
        snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id, "Lineout Playback Volume");
        snd_ctl_elem_value_t *value;
        snd_ctl_elem_value_alloca(&value);
        snd_ctl_elem_value_set_integer(value, 0, v);
        snd_ctl_elem_value_set_integer(value, 1, v);
        snd_hctl_elem_t *volume = snd_hctl_find_elem(h.get(), id);
        return volume != nullptr ? snd_hctl_elem_write(volume, value) : -ENOENT;
    };
    // Waited on until it returns; the bound here only turns a write that never returns into a
    // failure (the lock let go, so that it can).
    const auto start = std::chrono::steady_clock::now();
    auto write = std::async(std::launch::async, write_volume, 9);
    if (write.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        close(held);
        write.wait();
        FAIL() << "a write waited on the held lock for 30 s without failing";
    }
    EXPECT_EQ(write.get(), -EBUSY);
    // It did wait for the lock first.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(std::string(emu_last_error()).find(why), std::string::npos) << emu_last_error();
    uint32_t word = 0;
    EXPECT_EQ(emu_set_word("Gain1940AlgNS1", 0, 0x00123456), -EBUSY);
    EXPECT_EQ(emu_get_word("Gain1940AlgNS1", 0, &word), 0);
    EXPECT_EQ(word, 0x00800000u);
    EXPECT_EQ(read_text(state_), saved);

    if (amixer_missing() == nullptr) {
        const child_result by_amixer =
            run(amixer(state_, {"cset", "name=Lineout Playback Volume", "9,9"}));
        EXPECT_NE(by_amixer.status, 0) << by_amixer.output;
        EXPECT_NE(by_amixer.output.find("element write error: Device or resource busy"),
                  std::string::npos)
            << by_amixer.output;
        EXPECT_NE(by_amixer.output.find("vantrel_emu: " + why), std::string::npos)
            << by_amixer.output;
    }
#if defined(VC7E_C7ECTL)
    child_options console;
    // In a cross build the console runs under the tests' emulator, as the writer does.
    if (*VC7E_CHILD_EMULATOR != '\0')
        console.argv.emplace_back(VC7E_CHILD_EMULATOR);
    for (const std::string &word : {std::string(VC7E_C7ECTL), std::string("--state"), state_,
                                    std::string("-e"),
                                    std::string("controls set 'Lineout Playback Volume' 9,9")})
        console.argv.push_back(word);
    console.output = next_output();
    const child_result by_console = run(console);
    EXPECT_EQ(by_console.status, 1) << by_console.output;
    EXPECT_NE(by_console.output.find("Lineout Playback Volume failed: ALSA error -16 (Device or "
                                     "resource busy)"),
              std::string::npos)
        << by_console.output;
    EXPECT_NE(by_console.output.find("vantrel_emu: " + why), std::string::npos)
        << by_console.output;
#endif
    EXPECT_EQ(read_text(state_), saved);

    close(held);
    EXPECT_EQ(write_volume(9), 0);
    EXPECT_NE(read_text(state_).find(volume_line("Lineout Playback Volume", 9)),
              std::string::npos);
}

// A child forked after the card's lock file was opened takes a lock of its own: a lock shared
// with the parent through the inherited descriptor would keep neither out.
TEST_F(SharedCard, AForkedChildTakesItsOwnLock)
{
    ASSERT_EQ(setenv("VANTREL_EMU_STATE", state_.c_str(), 1), 0);
    ASSERT_EQ(emu_reset(), 0); // the lock file is open in this process from here on
    const pid_t child = fork();
    if (child == 0)
        _exit(count_up("Gain1940AlgNS2", 2000) == 0 ? 0 : 1);
    EXPECT_EQ(count_up("Gain1940AlgNS1", 2000), 0);
    EXPECT_EQ(wait_child(child), 0);
}

// An empty file, as mktemp makes, holds no card yet: the card starts as the default program
// and the first write saves it whole.
TEST_F(SharedCard, AnEmptyFileStartsAsTheDefaultProgram)
{
    SKIP_WITHOUT_AMIXER();
    write_text(state_, "");
    const child_result get = run(amixer(state_, {"cget", "name=Lineout Playback Volume"}));
    EXPECT_EQ(get.status, 0) << get.output;
    EXPECT_EQ(get.output.find("vantrel_emu"), std::string::npos) << get.output;
    EXPECT_NE(get.output.find(": values=0,0"), std::string::npos) << get.output;
    EXPECT_EQ(run(amixer(state_, {"cset", "name=Lineout Playback Volume", "9,9"})).status, 0);
    const std::string text = read_text(state_);
    EXPECT_NE(text.find(volume_line("Lineout Playback Volume", 9)), std::string::npos);
    EXPECT_TRUE(text.ends_with("# end of card: 131 controls\n")) << text;
}

// A save replaces the file with one of the same owner and mode, and the temporary files of
// processes that died while saving (named with their pid) are removed by the next process's
// first save.
TEST_F(SharedCard, ASaveKeepsOwnerAndModeAndClearsDeadWritersTemporaries)
{
    SKIP_WITHOUT_AMIXER();
    ASSERT_EQ(run(amixer(state_, {"cset", "name=Lineout Playback Volume", "5,5"})).status, 0);
    ASSERT_EQ(chmod(state_.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(state_.c_str(), 65534, 65534), 0); // nobody
    }
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_EQ(wait_child(dead), 0);
    const std::string stale = state_ + ".tmp." + std::to_string(dead) + ".Ab12Cd";
    const std::string stale_old_name = state_ + ".tmp." + std::to_string(dead);
    const std::string alive = state_ + ".tmp." + std::to_string(getpid()) + ".Qq11Ww";
    for (const auto &file : {stale, stale_old_name, alive})
        write_text(file, "half a card");

    ASSERT_EQ(run(amixer(state_, {"cset", "name=Lineout Playback Volume", "9,9"})).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(state_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_NE(read_text(state_).find(volume_line("Lineout Playback Volume", 9)),
              std::string::npos);
    EXPECT_EQ(temporaries(state_), std::vector<std::string>{fs::path(alive).filename().string()})
        << "the dead writers' files are gone, a live process's is kept";
}

// The temporary file is made under a name that cannot be foreseen: a link planted at the name
// the writer's pid would give is never followed.
TEST_F(SharedCard, ASaveFollowsNoLinkPlantedAtItsName)
{
    const std::string victim = dir_ + "/victim";
    write_text(victim, "not the card's\n");
    int gate[2];
    int ready[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    child_options o;
    o.argv = writer_argv({"Gain1940AlgNS1", "3"});
    o.env = {"VANTREL_EMU_STATE=" + state_};
    o.output = next_output();
    o.stdin_fd = gate[0];
    o.stdout_fd = ready[1];
    const pid_t writer = start_child(o);
    close(gate[0]);
    close(ready[1]);
    // Between the writer's first save and its next ones.
    char said[64] = {};
    ASSERT_GT(read_guarded(ready[0], said, sizeof said - 1), 0);
    ASSERT_EQ(std::string(said), "ready\n");
    const std::string planted = state_ + ".tmp." + std::to_string(writer);
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    close(gate[1]);
    EXPECT_EQ(wait_child(writer), 0) << read_text(o.output);
    close(ready[0]);
    EXPECT_EQ(read_text(victim), "not the card's\n");
    EXPECT_NE(read_text(state_).find("bytes \"Gain1940AlgNS1\" 4 = 00800004\n"),
              std::string::npos);
}

} // namespace
