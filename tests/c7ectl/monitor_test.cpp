// SPDX-License-Identifier: MIT
// `monitor` sees what other processes write to the card, decoded, as it happens: on the
// emulated codec (two consoles on one state file) and on the kernel card VC7E_TEST_CARD. Every
// step waits for what the monitor prints: the writers start once it says it is listening, and
// it ends on its own after the count of events it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console_runner.h"

namespace {

// A console whose output is read as it comes, through a pipe (a VM has no pseudo-terminals).
class piped_console {
  public:
    explicit piped_console(const std::vector<std::string> &args)
        : piped_console(console_argv(args), true)
    {
    }
    // Another program: `argv` whole, found on the PATH.
    struct program {
        std::vector<std::string> argv;
    };
    explicit piped_console(const program &p) : piped_console(p.argv, true) {}

  private:
    static std::vector<std::string> console_argv(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv;
        const std::string emulator = C7ECTL_EMULATOR;
        if (!emulator.empty() && access(emulator.c_str(), X_OK) == 0)
            argv.push_back(emulator);
        argv.emplace_back(C7ECTL_BINARY);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    piped_console(std::vector<std::string> argv, bool)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            std::vector<char *> raw;
            for (auto &a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execvp(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
  public:
    ~piped_console()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    piped_console(const piped_console &) = delete;
    piped_console &operator=(const piped_console &) = delete;

    // Reads until `text` appears after the last match; false at the end of the output (or,
    // only as a guard against a console that hangs, after 30 s of silence).
    bool expect(const std::string &text)
    {
        for (;;) {
            const auto at = seen_.find(text, matched_);
            if (at != std::string::npos) {
                matched_ = at + text.size();
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) {
                silent_ = true;
                return false;
            }
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen_.append(buffer, static_cast<size_t>(n));
        }
    }
    void interrupt() { kill(pid_, SIGINT); }
    void stop() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }
    int wait_exit()
    {
        while (expect(std::string(1, '\0'))) {
        }
        // Silent for the guard's length and still running (an event it waits for never came):
        // ended, so that the case fails now rather than at the test's timeout.
        if (silent_)
            kill(pid_, SIGKILL);
        int wstatus = 0;
        const pid_t done = waitpid(pid_, &wstatus, 0);
        pid_ = -1;
        return done > 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    const std::string &transcript() const { return seen_; }

  private:
    int fd_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
    size_t matched_ = 0;
    bool silent_ = false;
};

// The card both processes use: the kernel card, or one emulated card in a state file.
std::vector<std::string> card_args(const std::string &state)
{
    if (const char *card = kernel_card())
        return {"--card", card};
    return {"--state", state};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Monitor, ShowsAnotherProcessesWritesDecoded)
{
    const auto card = card_args(temp_path("monitor.card"));
    // The first run also resets a kernel card: before the monitor opens it.
    const console_run before = run_console(with(card, {"controls", "Headphone Playback"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;

    piped_console monitor(with(card, {"monitor", "--count", "2"}));
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    const console_run volume =
        run_console(with(card, {"controls", "set", "Headphone Playback Volume", "10,11"}));
    ASSERT_EQ(volume.status, 0) << volume.out << volume.err;
    const console_run mux = run_console(with(card, {"controls", "set", "DAC Playback Mux", "DSP"}));
    ASSERT_EQ(mux.status, 0) << mux.out << mux.err;
    // The first event that does not come ends the case: each wait is the guard's length.
    ASSERT_TRUE(monitor.expect("Headphone Playback Volume [integer 2, 0..63] 10 11 (-47.00 dB, "
                               "-46.00 dB)"))
        << monitor.transcript();
    ASSERT_TRUE(monitor.expect("DAC Playback Mux [enumerated 2 items: AIFIN | DSP] DSP"))
        << monitor.transcript();
    EXPECT_TRUE(monitor.expect("monitor: 2 events")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
}

// --count N ends after N events even when more came in one batch: the monitor is stopped while
// three controls change, so that all three are queued when it reads.
TEST(Monitor, ShowsExactlyTheCountOfABatch)
{
    const auto card = card_args(temp_path("batch.card"));
    const console_run before = run_console(with(card, {"controls", "Headphone Playback"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    piped_console monitor(with(card, {"monitor", "--count", "2", "playback"}));
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    monitor.stop();
    const console_run writes = run_console(with(
        card, {"-e", "controls set 'Headphone Playback Volume' 12; controls set 'Lineout Playback "
                     "Volume' 13; controls set 'DAC Playback Mux' DSP"}));
    monitor.resume();
    ASSERT_EQ(writes.status, 0) << writes.out << writes.err;
    EXPECT_TRUE(monitor.expect("monitor: 2 events")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
    const std::string &seen = monitor.transcript();
    EXPECT_NE(seen.find("Headphone Playback Volume [integer 2, 0..63] 12 12"), std::string::npos)
        << seen;
    EXPECT_NE(seen.find("Lineout Playback Volume [integer 2, 0..63] 13 13"), std::string::npos)
        << seen;
    EXPECT_EQ(seen.find("DAC Playback Mux [enumerated"), std::string::npos) << seen;
}

#ifndef VC7E_EMU_NO_AMIXER
// alsa-lib's own reader, amixer events, sees the value events of another process's writes on
// the emulated card shared through a state file, as it sees a kernel card's. Line-buffered, so
// that each event reaches the pipe as it is printed.
TEST(Monitor, AmixerEventsSeesOtherProcessesWrites)
{
    const char *kernel = kernel_card();
    if (std::system("command -v stdbuf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs stdbuf (coreutils) to read amixer's events as they come";
    const std::string state = temp_path("amixer-events.card");
    const auto card = card_args(state);
    const console_run before = run_console(with(card, {"controls", "Headphone Playback"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    if (kernel == nullptr) {
        setenv("ALSA_CONFIG_PATH", VC7E_EMU_ALSA_CONF, 1);
        setenv("VANTREL_EMU_STATE", state.c_str(), 1);
    }
    const std::string device = std::string("hw:") + (kernel != nullptr ? kernel : "emu");
    piped_console events(piped_console::program{{"stdbuf", "-oL", "amixer", "-D", device,
                                                 "events"}});
    const bool ready = events.expect("Ready to listen...");
    const console_run ours =
        run_console(with(card, {"controls", "set", "Headphone Playback Volume", "21"}));
    const std::string theirs = std::string("amixer -q -D ") + device +
                               " cset name='Lineout Playback Volume' 22";
    const int amixer_status = std::system(theirs.c_str());
    if (kernel == nullptr)
        unsetenv("VANTREL_EMU_STATE");
    ASSERT_TRUE(ready) << events.transcript();
    ASSERT_EQ(ours.status, 0) << ours.out << ours.err;
    ASSERT_EQ(amixer_status, 0);
    EXPECT_TRUE(events.expect("event value: ")) << events.transcript();
    EXPECT_TRUE(events.expect("name='Headphone Playback Volume'")) << events.transcript();
    EXPECT_TRUE(events.expect("event value: ")) << events.transcript();
    EXPECT_TRUE(events.expect("name='Lineout Playback Volume'")) << events.transcript();
}
#endif

// The library's own writes in another process, with a name filter: only the matching cell is
// shown, and a write that changes nothing raises no event.
TEST(Monitor, ShowsALibraryRequestsWritesThatMatchItsFilter)
{
    const auto card = card_args(temp_path("monitor-library.card"));
    // Initialised once before: the second init writes the same values, which are no events.
    const console_run first = run_console(with(card, {"--log-level", "err", "-e", "init"}));
    ASSERT_EQ(first.status, 0) << first.out << first.err;

    piped_console monitor(with(card, {"monitor", "--count", "1", "gain1940algns6"}));
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    ASSERT_TRUE(monitor.expect("controls containing gain1940algns6")) << monitor.transcript();
    const console_run writer =
        run_console(with(card, {"--log-level", "err", "-e",
                                "controls set \"Headphone Playback Volume\" 5; init; gain out -6"}));
    ASSERT_EQ(writer.status, 0) << writer.out << writer.err;
    ASSERT_TRUE(monitor.expect("Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)"))
        << monitor.transcript();
    EXPECT_TRUE(monitor.expect("monitor: 1 event\n")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
    EXPECT_EQ(monitor.transcript().find("Headphone"), std::string::npos) << monitor.transcript();
}

// Ctrl-C (SIGINT) ends a monitor started from the command line with status 0.
TEST(Monitor, CtrlCEndsItCleanly)
{
    const auto card = card_args(temp_path("monitor-interrupt.card"));
    const console_run before = run_console(with(card, {"controls", "DCInpAlg1"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    piped_console monitor(with(card, {"monitor"}));
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    monitor.interrupt();
    EXPECT_TRUE(monitor.expect("monitor: 0 events")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
}

TEST(Monitor, RefusesBadArguments)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"monitor", "--count"}, "missing event count"},
        {{"monitor", "--count", "0"}, "event count"},
        {{"monitor", "--count", "x"}, "event count"},
        {{"monitor", "--since", "1"}, "unknown option '--since'"},
        {{"monitor", "a", "b"}, "one TEXT at most"},
    };
    for (const auto &[args, text] : cases) {
        const console_run run = run_console(args);
        EXPECT_EQ(run.status, 2) << args.back() << run.out << run.err;
        EXPECT_NE(run.err.find(text), std::string::npos) << args.back() << "\n" << run.err;
    }
}

} // namespace
