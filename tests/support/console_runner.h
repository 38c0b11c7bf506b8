// SPDX-License-Identifier: MIT
// Runs the built c7ectl as a child process and collects its exit status and output.
#ifndef C7ECTL_TEST_CONSOLE_RUNNER_H
#define C7ECTL_TEST_CONSOLE_RUNNER_H

#include <string>
#include <vector>

struct console_run {
    int status = -1; // exit status, or -1 when the console did not exit normally (crash)
    std::string out;
    std::string err;
};

#ifndef C7ECTL_EMULATOR
#define C7ECTL_EMULATOR ""
#endif

// The kernel card the sessions run on (VC7E_TEST_CARD, e.g. "C7E"), or nullptr for the
// emulated codec. On a kernel card every run gets "--card NAME" (unless it names a card
// itself), and the first run of a process resets the card with VC7E_TEST_CARD_RESET (a shell
// command), so that every case starts from the program's initial values as on the emulator.
const char *kernel_card();

// Why a run cannot happen on a kernel card (it uses an emulation option or the emu command),
// or an empty string.
std::string needs_emulator(const std::vector<std::string> &args);

// Expected console text as it reads on the card in use: "hw:emu" and "init emu:" name the
// kernel card instead.
std::string on_card(const std::string &text);

// args exclude the program name; input is fed on standard input.
console_run run_console(const std::vector<std::string> &args, const std::string &input = "");

// A file in a fresh temporary directory, removed with the directory at process end.
std::string temp_path(const std::string &name);
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);

#endif

// The console on a pseudo-terminal, driven like a person at the keyboard: every step waits for
// what the console prints (the prompt, a result), never for a time.
class pty_console {
  public:
    // env: extra "NAME=value" entries for the console.
    pty_console(const std::vector<std::string> &args, const std::vector<std::string> &env);
    // Another build of the console (the installed layout's).
    pty_console(const std::string &program, const std::vector<std::string> &args,
                const std::vector<std::string> &env);
    ~pty_console();
    pty_console(const pty_console &) = delete;
    pty_console &operator=(const pty_console &) = delete;

    bool started() const { return pid_ > 0; }
    // Reads until `text` appears after the previous match; false at end of output (or, as a
    // guard against a hung console only, after a long silence).
    bool expect(const std::string &text);
    void send(const std::string &keys);
    // Waits for the console to end; its exit status, or -1.
    int wait_exit();
    const std::string &transcript() const { return seen_; }

  private:
    int master_ = -1;
    int pid_ = -1;
    std::string seen_;
    size_t matched_ = 0;
};
