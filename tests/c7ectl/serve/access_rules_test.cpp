// SPDX-License-Identifier: MIT
// Who may drive the card through `serve`: listen addresses, Host and Origin, the token, the
// content type of a change.
#include <gtest/gtest.h>

#include "serve/access_rules.h"

namespace {

using c7ectl::access_rules;

// Rows marked invalid carry placeholder fields that are not compared: for them the test asks only
// that parse_listen gives no value.
TEST(ServeListen, ParsesAddressesAndRefusesTheRest)
{
    struct row {
        const char *text;
        bool valid;
        const char *host;
        int port;
        bool ipv6;
    };
    // The valid rows pin both ends of the port range: 0 and 65535 parse, 65536 and -1 do not, and
    // trailing characters as in 80x are refused too. A missing port or an empty host is refused.
    // An IPv6 host must stand in brackets with a colon after them. The brackets are not part of
    // the result: [::1]:9000 gives host ::1, port 9000 and ipv6 true.
    const row rows[] = {
        {"127.0.0.1:8077", true, "127.0.0.1", 8077, false},
        {"0.0.0.0:0", true, "0.0.0.0", 0, false},
        {"[::1]:9000", true, "::1", 9000, true},
        {"localhost:65535", true, "localhost", 65535, false},
        {"127.0.0.1", false, "", 0, false},
        {":8077", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"::1:8077", false, "", 0, false},
        {"[::1]8077", false, "", 0, false},
    };
    for (const auto &r : rows) {
        const auto a = c7ectl::parse_listen(r.text);
        // A mismatch ends the test here, so a row expected to parse is not dereferenced below
        // without a value. The check after it skips the rows that were rightly refused.
        ASSERT_EQ(a.has_value(), r.valid) << r.text;
        if (!a)
            continue;
        EXPECT_EQ(a->host, r.host) << r.text;
        EXPECT_EQ(a->port, r.port) << r.text;
        EXPECT_EQ(a->ipv6, r.ipv6) << r.text;
    }
}

// Each row builds the rules for one listen address and server token, then asks refuse about one
// request. The answer is a reason, and an empty reason means the request is allowed.
TEST(ServeAccess, HostOriginAndToken)
{
    struct row {
        const char *listen;
        const char *token; // the server's; "" none
        const char *host;
        const char *origin; // nullptr: none sent
        const char *presented;
        bool allowed;
    };
    const row rows[] = {
        {"127.0.0.1:8077", "", "127.0.0.1:8077", nullptr, "", true},
        {"127.0.0.1:8077", "", "localhost:8077", "http://localhost:8077", "", true},
        {"127.0.0.1:8077", "", "LOCALHOST:8077", nullptr, "", true},
        {"127.0.0.1:8077", "", "[::1]:8077", nullptr, "", true},
        {"127.0.0.1:8077", "", "localhost:8078", nullptr, "", false},
        {"127.0.0.1:8077", "", "127.0.0.1", nullptr, "", false},
        {"127.0.0.1:8077", "", "attacker.example:8077", nullptr, "", false},
        {"127.0.0.1:8077", "", "", nullptr, "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "http://attacker.example", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "http://localhost:8077", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "https://127.0.0.1:8077", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "null", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "", "", false}, // empty: no proof of ours
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", nullptr, "abc", true},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", nullptr, "", false},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", nullptr, "abd", false},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", nullptr, "abcd", false},
        {"192.168.1.5:8077", "abc", "localhost:8077", nullptr, "abc", false},
        {"0.0.0.0:8077", "abc", "board.local:8077", "http://board.local:8077", "abc", true},
        {"0.0.0.0:8077", "abc", "board.local:9999", nullptr, "abc", false},
        {"0.0.0.0:8077", "abc", ":8077", nullptr, "abc", false},
        {"[fe80::1]:8077", "abc", "[fe80::1]:8077", nullptr, "abc", true},
    };
    for (const auto &r : rows) {
        const auto a = c7ectl::parse_listen(r.listen);
        ASSERT_TRUE(a) << r.listen;
        const access_rules rules(*a, a->port, r.token);
        // No Origin and an empty Origin are different requests: the first is allowed on the
        // loopback, the second refused, so a null pointer must become nullopt and not an empty
        // string.
        const auto origin = r.origin ? std::optional<std::string>(r.origin) : std::nullopt;
        // Streaming a null origin into the failure message is fine, since a gtest message prints a
        // null pointer as (null).
        EXPECT_EQ(rules.refuse(r.host, origin, r.presented).empty(), r.allowed)
            << r.listen << " Host " << r.host << " Origin " << r.origin << " token "
            << r.presented;
    }
}

// A change needs a sign that it comes from the page: its own Origin, a Sec-Fetch-Site of
// same-origin, or the server's token in a header. It must also have a form that a plain HTML form
// or image cannot send: JSON when there is a body, a custom header when there is none.
TEST(ServeAccess, ChangesNeedProofOfThePageAndNoSimpleRequest)
{
    struct row {
        const char *what;
        const char *listen;
        const char *token; // the server's
        const char *origin;
        const char *fetch_site;
        // Null and empty differ here as well: an empty header on a server without a token equals
        // that server's empty token, yet the last row expects 403 because it proves nothing.
        const char *header_token; // nullptr: none in a header
        const char *query_token;
        bool has_body;
        const char *content_type;
        bool custom_header;
        int status; // 0: allowed
    };
    const char *own = "http://127.0.0.1:8077";
    const char *json = "application/json";
    // One good mark does not outweigh a bad one: the page's own Origin with cross-site is refused,
    // and so is same-origin with an empty Origin. Status 403 stands for missing proof or a missing
    // custom header, 415 for a body of the wrong type. The form row has full proof and the custom
    // header and still gets 415, so neither makes up for the content type.
    const row rows[] = {
        {"page POST", "127.0.0.1:8077", "", own, "same-origin", "", "", true, json, false, 0},
        {"POST, Origin only", "127.0.0.1:8077", "", own, nullptr, nullptr, "", true, json, false,
         0},
        {"POST, Sec-Fetch-Site only", "127.0.0.1:8077", "", nullptr, "same-origin", nullptr, "",
         true, json, false, 0},
        {"POST, no proof", "127.0.0.1:8077", "", nullptr, nullptr, nullptr, "", true, json, false,
         403},
        {"POST, cross-site", "127.0.0.1:8077", "", nullptr, "cross-site", nullptr, "", true, json,
         false, 403},
        {"POST, same-site", "127.0.0.1:8077", "", nullptr, "same-site", nullptr, "", true, json,
         false, 403},
        {"POST, typed in", "127.0.0.1:8077", "", nullptr, "none", nullptr, "", true, json, false,
         403},
        {"POST, empty Origin", "127.0.0.1:8077", "", "", "same-origin", nullptr, "", true, json,
         false, 403},
        {"POST, own Origin, cross-site", "127.0.0.1:8077", "", own, "cross-site", nullptr, "",
         true, json, false, 403},
        {"POST, form", "127.0.0.1:8077", "", own, "same-origin", nullptr, "", true,
         "application/x-www-form-urlencoded", true, 415},
        {"POST, text", "127.0.0.1:8077", "", own, nullptr, nullptr, "", true, "text/plain", false,
         415},
        {"GET poll", "127.0.0.1:8077", "", nullptr, "same-origin", nullptr, "", false, "", true,
         0},
        {"GET, <img>", "127.0.0.1:8077", "", nullptr, "cross-site", nullptr, "", false, "", false,
         403},
        {"GET, no header", "127.0.0.1:8077", "", nullptr, "same-origin", nullptr, "", false, "",
         false, 403},
        {"GET, no proof", "127.0.0.1:8077", "", nullptr, nullptr, nullptr, "", false, "", true,
         403},
        {"GET, token header off the loopback", "192.168.1.5:8077", "abc", nullptr, nullptr, "abc",
         "", false, "", true, 0},
        {"GET, token in the query", "192.168.1.5:8077", "abc", nullptr, nullptr, nullptr, "abc",
         false, "", true, 403},
        {"GET, wrong token header", "192.168.1.5:8077", "abc", nullptr, nullptr, "abd", "", false,
         "", true, 403},
        {"GET, empty token header on the loopback", "127.0.0.1:8077", "", nullptr, nullptr, "", "",
         false, "", true, 403},
    };
    for (const auto &r : rows) {
        const auto a = c7ectl::parse_listen(r.listen);
        ASSERT_TRUE(a) << r.what;
        const access_rules rules(*a, a->port, r.token);
        c7ectl::request_marks m;
        // The Host repeats the listen address, so it matches in each row and a refusal comes from
        // the other marks.
        m.host = r.listen;
        if (r.origin)
            m.origin = r.origin;
        if (r.fetch_site)
            m.fetch_site = r.fetch_site;
        // The token's value and where it came from are passed apart. In the query row the token is
        // abc, the right one, but token_in_header is false, so it does not count as proof and the
        // answer is 403.
        m.token_in_header = r.header_token != nullptr;
        m.token = r.header_token ? r.header_token : r.query_token;
        m.has_body = r.has_body;
        m.content_type = r.content_type;
        m.custom_header = r.custom_header;
        const c7ectl::refusal got = rules.refuse_change(m);
        EXPECT_EQ(got.status, r.status) << r.what << ": " << got.why;
        // The status and the reason must agree: a refusal always has a text, and an allowed change
        // has none.
        EXPECT_EQ(got.why.empty(), r.status == 0) << r.what;
    }
}

// Letter case, a charset parameter and a blank before the semicolon do not matter. The jsonp case
// shows that comparing only the beginning of the type would not do.
TEST(ServeAccess, ChangesNeedJson)
{
    EXPECT_TRUE(access_rules::json_content_type("application/json"));
    EXPECT_TRUE(access_rules::json_content_type("Application/JSON; charset=utf-8"));
    EXPECT_TRUE(access_rules::json_content_type("application/json ;charset=utf-8"));
    EXPECT_FALSE(access_rules::json_content_type(""));
    EXPECT_FALSE(access_rules::json_content_type("text/plain"));
    EXPECT_FALSE(access_rules::json_content_type("application/x-www-form-urlencoded"));
    EXPECT_FALSE(access_rules::json_content_type("multipart/form-data; boundary=x"));
    EXPECT_FALSE(access_rules::json_content_type("application/jsonp"));
}

TEST(ServeAccess, TokensAreRandom128Bits)
{
    const std::string a = c7ectl::random_token();
    const std::string b = c7ectl::random_token();
    // Each hex digit holds 4 bits, so 32 digits make 128.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

} // namespace
