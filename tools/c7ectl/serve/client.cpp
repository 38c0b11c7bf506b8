// SPDX-License-Identifier: MIT
#include "serve/client.h"

#include <sys/socket.h>

#include <cerrno>

namespace c7ectl {

namespace {

thread_local int answering_fd = -1;

} // namespace

answering_for::answering_for(int fd) : previous_(answering_fd) { answering_fd = fd; }

answering_for::~answering_for() { answering_fd = previous_; }

std::function<bool()> client_presence()
{
    if (answering_fd < 0)
        return {};
    return [fd = answering_fd] { return peer_present(fd); };
}

bool peer_present(int fd)
{
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return true;
    if (n == 0)
        return false; // its end closed
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace c7ectl
