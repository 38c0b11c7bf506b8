// SPDX-License-Identifier: MIT
// The client a request is answered for, as the plug-in's thread sees it. A page gives up on a
// request that a hung or busy server did not answer in time, says "not written" and closes the
// connection; the request may still be waiting in the worker's queue when the server goes on.
// The worker asks, as it takes a call, whether the client that sent it is still there, and
// makes no request for a client that left: the card holds what the page says it holds.
#ifndef C7ECTL_SERVE_CLIENT_H
#define C7ECTL_SERVE_CLIENT_H

#include <functional>
#include <stdexcept>

namespace c7ectl {

// The answering thread's client while it makes an answer: its connection's socket, or -1.
class answering_for {
  public:
    explicit answering_for(int fd);
    ~answering_for();
    answering_for(const answering_for &) = delete;
    answering_for &operator=(const answering_for &) = delete;

  private:
    int previous_;
};

// Whether the client of the request this thread answers is still there, as a call the worker
// can make later; empty when the thread answers no client (the server's own calls).
std::function<bool()> client_presence();

// Whether the peer of a connected socket is still there: it has not closed its end nor reset it
// (a request it pipelined behind counts as there). Reads nothing.
bool peer_present(int fd);

// What a call whose client left answers instead of being made.
struct client_gone : std::runtime_error {
    client_gone() : std::runtime_error("the client gave up before its request was made") {}
};

} // namespace c7ectl

#endif
