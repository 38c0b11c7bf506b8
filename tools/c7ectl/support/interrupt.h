// SPDX-License-Identifier: MIT
// Ctrl-C (SIGINT) as an event the console waits on, not the end of the process: the prompt
// abandons the line being typed, the monitor stops and returns to the prompt.
#ifndef C7ECTL_INTERRUPT_H
#define C7ECTL_INTERRUPT_H

#include <poll.h>
#include <signal.h>

namespace c7ectl {

// While one lives, SIGINT is caught and held blocked; it is let through only inside
// wait_readable, so that a Ctrl-C cannot fall between a check and the wait. Nested catchers
// leave the outermost in charge; the last one gone puts back the handler and mask it found.
class interrupt_catcher {
  public:
    interrupt_catcher();
    ~interrupt_catcher();
    interrupt_catcher(const interrupt_catcher &) = delete;
    interrupt_catcher &operator=(const interrupt_catcher &) = delete;
};

// Whether a SIGINT came since the last clear_interrupt, which also drops one still pending (a
// Ctrl-C pressed while a command ran).
bool interrupted();
void clear_interrupt();
// Whether a Ctrl-C came or waits, blocked, to be taken: pressed while a command ran.
bool interrupt_waiting();

// poll() with SIGINT let through: the number of ready descriptors, 0 on timeout, or -1 with
// interrupted() true when a Ctrl-C came first (-1 and errno on any other failure).
int wait_readable(pollfd *fds, nfds_t count, int timeout_ms);

} // namespace c7ectl

#endif
