// SPDX-License-Identifier: MIT
// Who may drive the card through `serve`: the Host and Origin a request must carry, the token
// off the loopback address, and the content type of a change. Kept apart from the HTTP library
// so that the rules read in one place.
#ifndef C7ECTL_SERVE_ACCESS_RULES_H
#define C7ECTL_SERVE_ACCESS_RULES_H

#include <optional>
#include <string>
#include <vector>

namespace c7ectl {

struct listen_address {
    std::string host; // as given, without brackets
    int port = 0;
    bool ipv6 = false;
};

// "ADDR:PORT" or "[ADDR]:PORT"; nothing when malformed.
std::optional<listen_address> parse_listen(const std::string &text);
bool is_loopback(const std::string &host);
bool is_wildcard(const std::string &host);

class access_rules {
  public:
    // `port` is the port actually bound; an empty token means none is needed.
    access_rules(const listen_address &address, int port, std::string token);

    // Empty when the request may go on, else why it is refused (403).
    std::string refuse(const std::string &host_header, const std::string &origin_header,
                       const std::string &presented_token) const;
    // For requests that change something: a JSON body, so that a cross-site form or a simple
    // request cannot pass.
    static bool json_content_type(const std::string &content_type);

    const std::vector<std::string> &hosts() const { return hosts_; }

  private:
    std::vector<std::string> hosts_; // accepted Host values
    bool any_host_ = false;          // wildcard address: any host on the port
    std::string port_suffix_;
    std::string token_;
};

// 128 random bits from the kernel, as hex.
std::string random_token();

} // namespace c7ectl

#endif
