// SPDX-License-Identifier: MIT
// Child processes for the tests of the shared card: started, then waited on (never timed, but
// bounded by a guard against one that hangs).
#ifndef VC7E_TESTS_EMU_CHILD_PROCESS_H
#define VC7E_TESTS_EMU_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

struct child_options {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH
    std::vector<std::string> env;   // NAME=VALUE, added to this process's environment
    std::string output;             // stdout and stderr go to this file
    long long file_size_limit = -1; // bytes a file may grow to (a full file system, for root too)
    int stdin_fd = -1;              // else /dev/null
    int stdout_fd = -1;             // else the output file
    int gate_fd = -1;               // read to its end before the program starts (its pid known)
    bool unprivileged = false;      // run as nobody when the test runs as root
};

// How long a child may take, or be silent, before it is taken for stuck: a guard against a case
// that would hang (a lock never released, an event never sent), never a wait for time.
constexpr int child_guard_ms = 20000;

pid_t start_child(const child_options &options);
// Waits for the child to end: its exit status, or 128 + the signal that ended it. A child still
// running after the guard is killed (137).
int wait_child(pid_t pid);
// read(2) from a child's pipe, -1 when nothing came within the guard.
ssize_t read_guarded(int fd, char *buffer, size_t size);

struct child_result {
    int status = -1;
    std::string output;
};
// Starts a child and waits for it.
child_result run_child(child_options options, const std::string &output_file);

std::string read_text(const std::string &path);

#endif
