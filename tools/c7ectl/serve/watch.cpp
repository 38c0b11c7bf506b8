// SPDX-License-Identifier: MIT
// The configuration files watched with inotify.
#include "serve/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace c7ectl {

// Reports changes to the given files from a thread of its own. The constructor watches each file's
// folder and starts the thread only if every watch succeeded; otherwise error_ says why and no
// callback ever comes. run() sleeps in poll, collects one burst of events, then calls on_change_
// for each file in it, until the destructor writes to the stop pipe.
file_watch::file_watch(const std::vector<std::string> &files,
                       std::function<void(const std::string &)> on_change)
    : on_change_(std::move(on_change))
{
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        error_ = std::string("inotify: ") + std::strerror(errno);
        return;
    }
    for (const auto &file : files) {
        const std::filesystem::path path = std::filesystem::absolute(file);
        const std::string folder = path.parent_path().string();
        // Two files in one folder get the same descriptor from inotify, which is why run()
        // compares the name as well.
        const int wd = inotify_add_watch(inotify_, folder.c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE);
        if (wd < 0) {
            error_ = "cannot watch " + folder + ": " + std::strerror(errno);
            return;
        }
        watched_.push_back({wd, folder, path.filename().string()});
    }
    thread_ = std::thread([this] { run(); });
}

file_watch::~file_watch()
{
    // Not joinable when the constructor gave up early; then only the descriptors are closed.
    if (thread_.joinable()) {
        const char stop = 1;
        if (write(stop_[1], &stop, 1) != 1) {
            // The pipe is ours and empty: a failed write leaves only the join below waiting.
        }
        thread_.join();
    }
    for (int fd : {inotify_, stop_[0], stop_[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

void file_watch::run()
{
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stop goes first: events still queued at that moment are dropped.
        if ((fds[1].revents & POLLIN) != 0)
            return;
        // Every event queued now is one burst (a save is several): one call for each file
        // named in it.
        std::vector<std::string> changed;
        for (;;) {
            const ssize_t n = read(inotify_, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an emptied queue ends the loop with -1 instead of
            // hanging here.
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Records vary in length: len counts the name and its padding after the fixed
                // part.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || (event->mask & IN_CREATE) != 0)
                    continue; // a file created is not written yet: its close follows
                for (const auto &w : watched_) {
                    if (w.descriptor != event->wd || w.name != event->name)
                        continue;
                    const std::string file = w.folder + "/" + w.name;
                    bool seen = false;
                    for (const auto &c : changed)
                        seen = seen || c == file;
                    if (!seen)
                        changed.push_back(file);
                }
            }
        }
        // Called between reads: a file saved meanwhile waits in inotify's queue for the next
        // round, and the destructor waits for a running call.
        for (const auto &file : changed)
            on_change_(file);
    }
}

} // namespace c7ectl
