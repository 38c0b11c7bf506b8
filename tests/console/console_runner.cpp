// SPDX-License-Identifier: MIT
// Runs the built c7ectl as a child process and collects its exit status and output.
#include "console_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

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

console_run run_console(const std::vector<std::string> &args, const std::string &input)
{
    static int counter = 0;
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
        // In a cross build the console runs under the same emulator as the tests.
        std::string emulator = C7ECTL_EMULATOR;
        std::string program = C7ECTL_BINARY;
        if (!emulator.empty())
            argv.push_back(emulator.data());
        argv.push_back(program.data());
        std::vector<std::string> copies(args);
        for (auto &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    run.out = read_file(base + ".out");
    run.err = read_file(base + ".err");
    return run;
}
