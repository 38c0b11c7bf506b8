// SPDX-License-Identifier: MIT
// The listening socket of `serve`.
#include "serve/listener.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace c7ectl {

namespace {

std::string socket_error(const char *step, int error)
{
    if (error == EADDRINUSE)
        return "address in use (another server listens there)";
    return std::string(step) + ": " + std::strerror(error);
}

} // namespace

listener::listener(const listen_address &address)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(address.port);
    const int looked_up = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (looked_up != 0 || found == nullptr) {
        error_ = std::string("no such address: ") + gai_strerror(looked_up);
        return;
    }
    const addrinfo &a = *found;
    fd_ = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
    int yes = 1;
    // SO_REUSEADDR lets a restarted server bind beside its old connections' TIME_WAIT; it never
    // lets a second listener in (that is SO_REUSEPORT, which is left off).
    if (fd_ < 0) {
        error_ = socket_error("socket", errno);
    } else if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
        error_ = socket_error("SO_REUSEADDR", errno);
    } else if (bind(fd_, a.ai_addr, a.ai_addrlen) != 0) {
        error_ = socket_error("bind", errno);
    } else if (::listen(fd_, SOMAXCONN) != 0) {
        error_ = socket_error("listen", errno);
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (error_.empty() && getsockname(fd_, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        error_ = socket_error("getsockname", errno);
    if (!error_.empty()) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return;
    }
    port_ = bound.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<const sockaddr_in6 &>(bound).sin6_port)
                : ntohs(reinterpret_cast<const sockaddr_in &>(bound).sin_port);
}

listener::~listener()
{
    if (fd_ >= 0)
        close(fd_);
}

std::vector<std::string> own_addresses(const listen_address &address, int port)
{
    std::vector<std::string> shown;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return shown;
    const bool six = address.host == "::";
    for (const ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto &in = reinterpret_cast<const sockaddr_in &>(*i->ifa_addr);
            inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            shown.push_back(std::string(text) + ":" + std::to_string(port));
        } else if (six && i->ifa_addr->sa_family == AF_INET6) {
            const auto &in = reinterpret_cast<const sockaddr_in6 &>(*i->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in.sin6_addr))
                continue;
            inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
            shown.push_back("[" + std::string(text) + "]:" + std::to_string(port));
        }
    }
    freeifaddrs(list);
    return shown;
}

} // namespace c7ectl
