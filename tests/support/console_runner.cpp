// SPDX-License-Identifier: MIT
// Runs the built c7ectl as a child process and collects its exit status and output.
#include "console_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A plain array, so that it outlives every exit handler (a static std::string would be
// destroyed before the clean-up below runs).
char temp_dir_name[256];

void remove_temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_name, ignored);
}

std::string temp_dir()
{
    if (temp_dir_name[0] == '\0') {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "c7ectl-test-XXXXXX").string();
        std::snprintf(temp_dir_name, sizeof temp_dir_name, "%s", pattern.c_str());
        if (mkdtemp(temp_dir_name) == nullptr)
            std::snprintf(temp_dir_name, sizeof temp_dir_name, "/tmp");
        else
            std::atexit(remove_temp_dir);
    }
    return temp_dir_name;
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The run chooses its card itself (-c, --card, -D or --device).
bool names_a_card(const std::vector<std::string> &args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string &a) {
        return a == "--card" || a == "-c" || a == "-D" || a == "--device";
    });
}

} // namespace

const char *kernel_card()
{
    const char *card = std::getenv("VC7E_TEST_CARD");
    return card != nullptr && card[0] != '\0' ? card : nullptr;
}

std::string needs_emulator(const std::vector<std::string> &args)
{
    static const char *const emulation_options[] = {"--level",       "--headroom", "--version-word",
                                                    "--remove-cell", "--state",    "--emulate"};
    if (names_a_card(args))
        return {}; // names its own card: the console refuses the emulation part itself
    for (const auto &a : args) {
        for (const char *option : emulation_options)
            if (a == option)
                return std::string("the emulation option ") + option;
        if (a == "emu" || a.rfind("emu ", 0) == 0 || a.find("; emu ") != std::string::npos)
            return "the emu command (the emulated codec's journal, faults and signals)";
    }
    return {};
}

std::string on_card(const std::string &text)
{
    const char *card = kernel_card();
    if (card == nullptr)
        return text;
    std::string out = text;
    replace_all(out, "hw:emu", std::string("hw:") + card);
    replace_all(out, "init emu:", std::string("init ") + card + ":");
    return out;
}

std::string temp_path(const std::string &name)
{
    return temp_dir() + "/" + name;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {

// Only a guard against a console that hangs: a run normally ends in well under a second.
constexpr int run_guard_ms = 60000;

} // namespace

console_run run_console(const std::vector<std::string> &args, const std::string &input)
{
    static int counter = 0;
    const char *card = kernel_card();
    const char *reset = std::getenv("VC7E_TEST_CARD_RESET");
    if (card != nullptr && counter == 0 && reset != nullptr && reset[0] != '\0' &&
        std::system(reset) != 0)
        std::fprintf(stderr, "console_runner: resetting the card failed: %s\n", reset);
    std::vector<std::string> copies;
    if (card != nullptr && !names_a_card(args))
        copies = {"--card", card};
    copies.insert(copies.end(), args.begin(), args.end());
    const std::string base = temp_path("run" + std::to_string(++counter));
    write_file(base + ".in", input);
    console_run run;
    const pid_t child = fork();
    if (child == 0) {
        const int in = open((base + ".in").c_str(), O_RDONLY);
        const int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char *> argv;
        // In a cross build the console runs under the same emulator as the tests, unless
        // that emulator is absent because the tests run on the target itself (a VM).
        std::string emulator = C7ECTL_EMULATOR;
        std::string program = C7ECTL_BINARY;
        if (!emulator.empty() && access(emulator.c_str(), X_OK) == 0)
            argv.push_back(emulator.data());
        argv.push_back(program.data());
        for (auto &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A console stuck (on a state file's lock never released, say) is ended after a guard, so
    // that the case fails in seconds, saying so, instead of at the test's timeout.
    bool stuck = false;
    const int ended = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        int ready = 0;
        while ((ready = poll(&p, 1, run_guard_ms)) < 0 && errno == EINTR) {
        }
        close(ended);
        if (ready == 0) {
            stuck = true;
            kill(child, SIGKILL);
        }
    }
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    run.out = read_file(base + ".out");
    run.err = read_file(base + ".err");
    if (stuck)
        run.err += "console_runner: the console did not end within " +
                   std::to_string(run_guard_ms / 1000) + " s: killed\n";
    return run;
}

namespace {

// Only a guard against a console that hangs: every expectation normally ends on its text.
constexpr int silence_guard_ms = 30000;

} // namespace

pty_console::pty_console(const std::vector<std::string> &args, const std::vector<std::string> &env)
    : pty_console(C7ECTL_BINARY, args, env)
{
}

pty_console::pty_console(const std::string &console, const std::vector<std::string> &args,
                         const std::vector<std::string> &env)
{
    std::vector<std::string> copies(args);
    std::vector<std::string> environment(env);
    std::string program = console;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        for (auto &e : environment)
            putenv(e.data());
        std::vector<char *> argv{program.data()};
        for (auto &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    master_ = master;
    pid_ = child;
}

pty_console::~pty_console()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

bool pty_console::expect(const std::string &text)
{
    for (;;) {
        const auto at = seen_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, silence_guard_ms) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // EIO: the console closed the terminal (it ended).
        if (n <= 0)
            return false;
        seen_.append(buffer, static_cast<size_t>(n));
    }
}

void pty_console::send(const std::string &keys)
{
    size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

int pty_console::wait_exit()
{
    // Drain the output so that the console never blocks on a full terminal.
    while (expect(std::string(1, '\0'))) {
    }
    int wstatus = 0;
    const pid_t done = waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    return done > 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}
