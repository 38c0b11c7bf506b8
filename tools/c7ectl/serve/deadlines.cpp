// SPDX-License-Identifier: MIT
// The time a connection has to deliver a request's headers, and the whole request.
#include "serve/deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace c7ectl {

request_deadlines::request_deadlines(std::chrono::milliseconds headers,
                                     std::chrono::milliseconds whole)
    : headers_allowed_(headers), whole_allowed_(whole), thread_([this] { run(); })
{
}

request_deadlines::~request_deadlines()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void request_deadlines::begin(entry &e) const
{
    const auto now = clock::now();
    e.whole = now + whole_allowed_;
    e.deadline = std::min(now + headers_allowed_, e.whole);
}

void request_deadlines::start(const void *key, int fd)
{
    {
        std::lock_guard lock(mutex_);
        entry &e = connections_[key];
        e.fd = fd;
        begin(e);
    }
    wake_.notify_all();
}

void request_deadlines::headers_in(const void *key)
{
    std::lock_guard lock(mutex_);
    if (auto found = connections_.find(key); found != connections_.end())
        found->second.deadline = found->second.whole;
}

void request_deadlines::received(const void *key)
{
    std::lock_guard lock(mutex_);
    if (auto found = connections_.find(key); found != connections_.end())
        found->second.deadline = clock::time_point::max();
}

void request_deadlines::answered(const void *key)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = connections_.find(key); found != connections_.end())
            begin(found->second);
    }
    wake_.notify_all();
}

void request_deadlines::forget(const void *key)
{
    // Under the lock, so that no shutdown can reach the socket once the library may close it.
    std::lock_guard lock(mutex_);
    connections_.erase(key);
}

void request_deadlines::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = clock::now();
        auto next = clock::time_point::max();
        for (auto &[key, e] : connections_) {
            if (e.deadline <= now) {
                // The library sees the end of the stream at its next read and closes.
                shutdown(e.fd, SHUT_RDWR);
                e.whole = e.deadline = clock::time_point::max();
            }
            next = std::min(next, e.deadline);
        }
        if (next == clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
}

} // namespace c7ectl
