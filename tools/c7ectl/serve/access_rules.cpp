// SPDX-License-Identifier: MIT
// Who may drive the card through `serve`.
#include "serve/access_rules.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "support/parse.h"
#include "support/text.h"

namespace c7ectl {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares without stopping at the first difference, so that timing tells nothing of the token.
bool same_secret(const std::string &a, const std::string &b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

std::string host_with_port(const std::string &host, bool ipv6, const std::string &port)
{
    return (ipv6 ? "[" + host + "]" : host) + ":" + port;
}

} // namespace

std::optional<listen_address> parse_listen(const std::string &text)
{
    listen_address a;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return std::nullopt;
        a.host = text.substr(1, close - 1);
        a.ipv6 = true;
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto number = parse_int(port);
    if (a.host.empty() || !number || *number < 0 || *number > 65535 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    a.port = static_cast<int>(*number);
    return a;
}

bool is_loopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

bool is_wildcard(const std::string &host) { return host == "0.0.0.0" || host == "::"; }

access_rules::access_rules(const listen_address &address, int port, std::string token)
    : port_suffix_(":" + std::to_string(port)), token_(std::move(token))
{
    const std::string p = std::to_string(port);
    if (is_wildcard(address.host)) {
        any_host_ = true;
        return;
    }
    hosts_.push_back(lower(host_with_port(address.host, address.ipv6, p)));
    if (is_loopback(address.host)) {
        for (const char *alias : {"localhost", "127.0.0.1"})
            hosts_.push_back(host_with_port(alias, false, p));
        hosts_.push_back("[::1]:" + p);
    }
}

std::string access_rules::refuse(const std::string &host_header,
                                 const std::optional<std::string> &origin,
                                 const std::string &presented_token) const
{
    const std::string host = lower(host_header);
    const bool host_ok = any_host_
                             ? host.size() > port_suffix_.size() && host.ends_with(port_suffix_)
                             : std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
    if (!host_ok)
        return "the Host header does not name this server";
    // Browsers send Origin on every cross-origin request and on same-origin POSTs; a page
    // elsewhere carries its own origin here, and an empty one is no proof of ours.
    if (origin && lower(*origin) != "http://" + host)
        return "requests from another origin are refused";
    if (!token_.empty() && !same_secret(presented_token, token_))
        return "this server needs the token it printed at start";
    return {};
}

refusal access_rules::refuse_change(const request_marks &r) const
{
    if (std::string why = refuse(r.host, r.origin, r.token); !why.empty())
        return {403, why};
    if (r.fetch_site && lower(*r.fetch_site) != "same-origin")
        return {403, "changes from another site are refused (Sec-Fetch-Site)"};
    // Browsers leave Sec-Fetch-Site out off the loopback over plain HTTP, and a same-origin GET
    // carries no Origin; there the token in a header (which another site cannot know) is the
    // proof.
    const bool ours = r.origin || r.fetch_site || (!token_.empty() && r.token_in_header);
    if (!ours)
        return {403, "changes need Origin, Sec-Fetch-Site: same-origin or the token header"};
    if (r.has_body && !json_content_type(r.content_type))
        return {415, "changes need Content-Type: application/json"};
    if (!r.has_body && !r.custom_header)
        return {403, std::string("this request needs the header ") + request_header};
    return {};
}

bool access_rules::json_content_type(const std::string &content_type)
{
    const std::string media = lower(content_type.substr(0, content_type.find(';')));
    const auto end = media.find_last_not_of(" \t");
    return media.substr(0, end == std::string::npos ? 0 : end + 1) == "application/json";
}

std::string random_token()
{
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("getrandom failed");
        filled += static_cast<size_t>(got);
    }
    return hex_bytes(bytes, {.letters = hex_case::lower});
}

} // namespace c7ectl
