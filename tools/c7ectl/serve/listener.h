// SPDX-License-Identifier: MIT
// The listening socket of `serve`, bound by us so that it is this server's alone: a port another
// server holds is an error, never a port shared between two listeners.
#ifndef C7ECTL_SERVE_LISTENER_H
#define C7ECTL_SERVE_LISTENER_H

#include <string>
#include <vector>

#include "serve/access_rules.h"

namespace c7ectl {

class listener {
  public:
    // Binds and listens; on failure fd() is -1 and error() says why ("address in use" …).
    explicit listener(const listen_address &address);
    ~listener();
    listener(const listener &) = delete;
    listener &operator=(const listener &) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }
    const std::string &error() const { return error_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::string error_;
};

// "ADDR:PORT" of each of this machine's own addresses a wildcard bind answers on (IPv6 ones only
// for "::"; link-local IPv6 left out, since a URL cannot name it portably), loopback included.
std::vector<std::string> own_addresses(const listen_address &address, int port);

} // namespace c7ectl

#endif
