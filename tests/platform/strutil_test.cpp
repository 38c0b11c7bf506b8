/* SPDX-License-Identifier: MIT */
/* cu_strdup_printf. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cutils/strutil.h"

namespace {

std::string take(char *s)
{
    std::string copy = s == nullptr ? "(null)" : s;
    std::free(s);
    return copy;
}

TEST(StrdupPrintf, FormatsAsPrintf)
{
    EXPECT_EQ(take(cu_strdup_printf("hw:%s", "vc7e")), "hw:vc7e");
    EXPECT_EQ(take(cu_strdup_printf("%d%zu", -1, size_t{3})), "-13");
    EXPECT_EQ(take(cu_strdup_printf("%zu%zu", size_t{12}, size_t{0})), "120");
    EXPECT_EQ(take(cu_strdup_printf("%s", "")), "");
    // Around the short strings' one-pass bound and far past it.
    for (const size_t n : {size_t{125}, size_t{126}, size_t{127}, size_t{5000}}) {
        const std::string text(n, 'x');
        EXPECT_EQ(take(cu_strdup_printf("<%s>", text.c_str())), "<" + text + ">") << n;
    }
}

TEST(StrdupPrintf, NullFormatGivesNull)
{
    const char *no_format = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"
    EXPECT_EQ(cu_strdup_printf(no_format), nullptr);
#pragma GCC diagnostic pop
}

} // namespace
