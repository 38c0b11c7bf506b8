/* SPDX-License-Identifier: MIT */
/* Control events: a value event for each write that changes a value, add and remove events
   for program changes, queued per subscribed handle and signalled on its poll descriptor. */
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

#include "card.h"

namespace emu {
namespace {

void signal_fd(int fd)
{
    if (fd < 0)
        return;
    uint64_t one = 1;
    // An eventfd: its counter cannot fill here, and a lost signal would only delay a poll.
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void drain_fd(int fd)
{
    if (fd < 0)
        return;
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count); // non-blocking: 0 or -EAGAIN
}

subscriber *subscriber_of(unsigned int handle)
{
    for (auto &s : state().subscribers)
        if (s.handle == handle)
            return &s;
    return nullptr;
}

} // namespace

void notify(const std::string &name, unsigned int mask)
{
    for (auto &s : state().subscribers) {
        // The descriptor stays readable while anything is pending (it is drained when the
        // queue empties), so only the first event of an empty queue needs to signal it.
        if (s.pending.empty())
            signal_fd(s.poll_fd);
        // Pending changes of one control merge, as the kernel merges them per element; a
        // control removed and added again is another element, whose events follow the removal.
        auto it = std::find_if(s.pending.begin(), s.pending.end(), [&](const auto &p) {
            return p.first == name && p.second != event_remove;
        });
        if (it != s.pending.end())
            it->second |= mask;
        else
            s.pending.emplace_back(name, mask);
    }
}

void subscribe(unsigned int handle, bool on, int poll_fd)
{
    auto &subs = state().subscribers;
    subscriber *s = subscriber_of(handle);
    if (on && s == nullptr) {
        subscriber added;
        added.handle = handle;
        added.poll_fd = poll_fd;
        subs.push_back(std::move(added));
    } else if (!on && s != nullptr) {
        drain_fd(s->poll_fd);
        subs.erase(subs.begin() + (s - subs.data()));
    }
}

int next_event(unsigned int handle, std::string &name, unsigned int &mask)
{
    subscriber *s = subscriber_of(handle);
    if (s == nullptr || s->pending.empty())
        return -EAGAIN;
    name = s->pending.front().first;
    mask = s->pending.front().second;
    s->pending.erase(s->pending.begin());
    if (s->pending.empty())
        drain_fd(s->poll_fd);
    return 1;
}

} // namespace emu
