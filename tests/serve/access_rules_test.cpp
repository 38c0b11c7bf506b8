// SPDX-License-Identifier: MIT
// Who may drive the card through `serve`: listen addresses, Host and Origin, the token, the
// content type of a change.
#include <gtest/gtest.h>

#include "serve/access_rules.h"

namespace {

using c7ectl::access_rules;

TEST(ServeListen, ParsesAddressesAndRefusesTheRest)
{
    struct row {
        const char *text;
        bool valid;
        const char *host;
        int port;
        bool ipv6;
    };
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
        ASSERT_EQ(a.has_value(), r.valid) << r.text;
        if (!a)
            continue;
        EXPECT_EQ(a->host, r.host) << r.text;
        EXPECT_EQ(a->port, r.port) << r.text;
        EXPECT_EQ(a->ipv6, r.ipv6) << r.text;
    }
}

TEST(ServeAccess, HostOriginAndToken)
{
    struct row {
        const char *listen;
        const char *token; // the server's; "" none
        const char *host;
        const char *origin;
        const char *presented;
        bool allowed;
    };
    const row rows[] = {
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "", "", true},
        {"127.0.0.1:8077", "", "localhost:8077", "http://localhost:8077", "", true},
        {"127.0.0.1:8077", "", "LOCALHOST:8077", "", "", true},
        {"127.0.0.1:8077", "", "[::1]:8077", "", "", true},
        {"127.0.0.1:8077", "", "localhost:8078", "", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1", "", "", false},
        {"127.0.0.1:8077", "", "attacker.example:8077", "", "", false},
        {"127.0.0.1:8077", "", "", "", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "http://attacker.example", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "http://localhost:8077", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "https://127.0.0.1:8077", "", false},
        {"127.0.0.1:8077", "", "127.0.0.1:8077", "null", "", false},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", "", "abc", true},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", "", "", false},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", "", "abd", false},
        {"192.168.1.5:8077", "abc", "192.168.1.5:8077", "", "abcd", false},
        {"192.168.1.5:8077", "abc", "localhost:8077", "", "abc", false},
        {"0.0.0.0:8077", "abc", "board.local:8077", "http://board.local:8077", "abc", true},
        {"0.0.0.0:8077", "abc", "board.local:9999", "", "abc", false},
        {"0.0.0.0:8077", "abc", ":8077", "", "abc", false},
        {"[fe80::1]:8077", "abc", "[fe80::1]:8077", "", "abc", true},
    };
    for (const auto &r : rows) {
        const auto a = c7ectl::parse_listen(r.listen);
        ASSERT_TRUE(a) << r.listen;
        const access_rules rules(*a, a->port, r.token);
        EXPECT_EQ(rules.refuse(r.host, r.origin, r.presented).empty(), r.allowed)
            << r.listen << " Host " << r.host << " Origin " << r.origin << " token "
            << r.presented;
    }
}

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
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

} // namespace
