// SPDX-License-Identifier: MIT
// Who may drive the card through `serve`: the Host and Origin a request must carry, the token
// off the loopback address, and what a request that can change the card needs on top. Kept
// apart from the HTTP library so that the rules read in one place.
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

// What the rules look at in a request; a header that is absent is nothing, an empty one is "".
struct request_marks {
    std::string host;
    std::optional<std::string> origin;
    std::optional<std::string> fetch_site; // Sec-Fetch-Site
    std::string token;                     // the token header, else ?token=
    bool token_in_header = false;
    bool has_body = false; // a POST: its body must be JSON
    std::string content_type;
    bool custom_header = false; // request_header below, with any value
};

struct refusal {
    int status = 0; // 0: the request may go on
    std::string why;
};

class access_rules {
  public:
    // A header no simple cross-site request (an <img>, a form, a no-cors fetch) can carry: one
    // that tries is held back by the browser's preflight, which this server never approves.
    static constexpr const char *request_header = "X-C7E-Request";
    static constexpr const char *token_header = "X-C7E-Token";

    // `port` is the port actually bound; an empty token means none is needed.
    access_rules(const listen_address &address, int port, std::string token);

    // Every request: Host, Origin, token. Empty when it may go on, else why it is refused (403).
    std::string refuse(const std::string &host_header, const std::optional<std::string> &origin,
                       const std::string &presented_token) const;
    // A request that can change the card (a POST, or a read that moves the meters): on top of
    // the above, proof that it comes from this server's own page (its Origin, Sec-Fetch-Site
    // same-origin, or the token in its header) and a JSON body or the request header. 403, or
    // 415 for a body that is not JSON.
    refusal refuse_change(const request_marks &request) const;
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
