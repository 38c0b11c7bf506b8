// SPDX-License-Identifier: MIT
// Child processes for the tests of the shared card: started, then waited on (never timed).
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

pid_t start_child(const child_options &options);
// Waits for the child to end: its exit status, or 128 + the signal that ended it.
int wait_child(pid_t pid);

struct child_result {
    int status = -1;
    std::string output;
};
// Starts a child and waits for it.
child_result run_child(child_options options, const std::string &output_file);

std::string read_text(const std::string &path);

#endif
