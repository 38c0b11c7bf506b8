// SPDX-License-Identifier: MIT
// SIGINT caught into a flag, blocked but for the waits that expect it.
#include "support/interrupt.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace c7ectl {

namespace {

volatile sig_atomic_t interrupt_seen = 0;
int catchers = 0;
struct sigaction previous_action {};
sigset_t previous_mask;

void on_interrupt(int) { interrupt_seen = 1; }

// Takes a SIGINT that is pending while blocked, so that no handler sees it later.
void drop_pending()
{
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1)
        return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGINT);
    const timespec now{};
    sigtimedwait(&only, nullptr, &now);
}

} // namespace

interrupt_catcher::interrupt_catcher()
{
    if (catchers++ > 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a Ctrl-C only ends the waits made for it, never a card access midway.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_action);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &previous_mask);
    interrupt_seen = 0;
}

interrupt_catcher::~interrupt_catcher()
{
    if (--catchers > 0)
        return;
    // A Ctrl-C still pending is this catcher's: taken here, not by the handler put back.
    drop_pending();
    sigaction(SIGINT, &previous_action, nullptr);
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }

bool interrupt_waiting()
{
    if (interrupted())
        return true;
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1;
}

void clear_interrupt()
{
    drop_pending();
    interrupt_seen = 0;
}

int wait_readable(pollfd *fds, nfds_t count, int timeout_ms)
{
    sigset_t during;
    sigprocmask(SIG_SETMASK, nullptr, &during);
    sigdelset(&during, SIGINT);
    timespec limit{};
    timespec *until = nullptr;
    if (timeout_ms >= 0) {
        limit.tv_sec = timeout_ms / 1000;
        limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        until = &limit;
    }
    for (;;) {
        if (interrupted())
            return -1;
        const int ready = ppoll(fds, count, until, &during);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace c7ectl
