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

// args exclude the program name; input is fed on standard input.
console_run run_console(const std::vector<std::string> &args, const std::string &input = "");

// A file in a fresh temporary directory, removed with the directory at process end.
std::string temp_path(const std::string &name);
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);

#endif
