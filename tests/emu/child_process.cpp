// SPDX-License-Identifier: MIT
// Child processes for the tests of the shared card.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

pid_t start_child(const child_options &options)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child of a single-threaded test, so the calls below need not be async-signal-safe.
    // It keeps no other descriptor of the test's: a pipe's write end held here would keep this
    // child or another from ever seeing the pipe's end.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != options.gate_fd && fd != options.stdin_fd && fd != options.stdout_fd)
            close(fd);
    if (options.gate_fd >= 0) {
        char ignored[64];
        while (read(options.gate_fd, ignored, sizeof ignored) > 0) {
        }
        close(options.gate_fd);
    }
    for (const auto &entry : options.env)
        putenv(const_cast<char *>(entry.c_str()));
    if (options.file_size_limit >= 0) {
        // A write past the limit then fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                           static_cast<rlim_t>(options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
    const int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    dup2(in, STDIN_FILENO);
    dup2(options.stdout_fd >= 0 ? options.stdout_fd : out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    // Root writes in a read-only directory all the same: nobody does not.
    if (options.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::fprintf(stderr, "cannot drop to an unprivileged user\n");
        _exit(126);
    }
    std::vector<char *> argv;
    for (const auto &arg : options.argv)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    _exit(127);
}

ssize_t read_guarded(int fd, char *buffer, size_t size)
{
    pollfd readable{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&readable, 1, child_guard_ms)) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        std::fprintf(stderr, "nothing from the children within %d s (stuck?)\n",
                     child_guard_ms / 1000);
        return -1;
    }
    return read(fd, buffer, size);
}

int wait_child(pid_t pid)
{
    // Waits for the child's end, with a bound only as a guard: a child stuck on a lock that is
    // never released fails the case in seconds instead of running into the test's timeout.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        int ready = 0;
        while ((ready = poll(&ended, 1, child_guard_ms)) < 0 && errno == EINTR) {
        }
        close(fd);
        if (ready == 0) {
            std::fprintf(stderr, "child %d did not end within %d s (stuck?): killed\n",
                         static_cast<int>(pid), child_guard_ms / 1000);
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

child_result run_child(child_options options, const std::string &output_file)
{
    options.output = output_file;
    child_result result;
    result.status = wait_child(start_child(options));
    result.output = read_text(output_file);
    return result;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
