/* SPDX-License-Identifier: MIT */
/* Texts for codes, ports and channels. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "vantrel/common.h"

namespace {

struct code_case {
    int code;
    const char *name;
};

TEST(ErrorTexts, EveryCodeHasItsNameAndADistinctText)
{
    const code_case cases[] = {
        {0, "VL_OK"},           {1, "VL_ERR_NOT_READY"},     {2, "VL_ERR_FAILED"},
        {3, "VL_ERR_BAD_PORT"}, {5, "VL_ERR_INVALID"},       {6, "VL_ERR_VERSION"},
        {7, "VL_ERR_NOT_SUPPORTED"}, {8, "VL_ERR_NOT_FOUND"}, {9, "VL_ERR_BAD_CHANNEL"},
    };
    std::set<std::string> texts;
    for (const auto &c : cases) {
        const auto code = static_cast<vl_error>(c.code);
        EXPECT_STREQ(vl_error_name(code), c.name);
        const std::string text = vl_strerror(code);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "unknown error") << c.code;
        EXPECT_TRUE(texts.insert(text).second) << "duplicate text " << text;
    }
}

TEST(ErrorTexts, UnknownCodesIncludingTheReservedOne)
{
    for (int code : {4, 10, 15, 1000, INT32_MAX, INT32_MIN, -100000}) {
        EXPECT_STREQ(vl_strerror(static_cast<vl_error>(code)), "unknown error") << code;
        EXPECT_STREQ(vl_error_name(static_cast<vl_error>(code)), "VL_ERR_UNKNOWN") << code;
    }
}

TEST(ErrorTexts, AlsaCodesPassedUpGetTheSystemText)
{
    // What an engineer reads in "Failed to get status of audio switch (error: '%s')" and the like.
    EXPECT_STREQ(vl_strerror(static_cast<vl_error>(-ENODEV)), "No such device");
    EXPECT_STREQ(vl_strerror(static_cast<vl_error>(-EIO)), "Input/output error");
    EXPECT_STREQ(vl_error_name(static_cast<vl_error>(-ENODEV)), "VL_ERR_UNKNOWN");
}

struct port_text_case {
    vl_port port;
    const char *text;
};

TEST(PortText, DescribesDeviceAndChannel)
{
    vl_port both{};
    both.output_device = 0;
    both.input_device = 1;
    both.channel = 0;
    vl_port extreme = vl_port_device_input_channel(0, INT32_MAX, INT32_MAX);
    extreme.output_device = INT32_MAX;
    const port_text_case cases[] = {
        {vl_port_device_output(0, 0), "output 0"},
        {vl_port_device_input(0, 0), "input 0"},
        {vl_port_device_input_channel(0, 0, 1), "input 0 channel 1"},
        {vl_port_device_output_channel(0, 2, 0), "output 2 channel 0"},
        {vl_port_none(3), "no device"},
        {both, "output 0 input 1 channel 0"},
        {extreme, "output 2147483647 input 2147483647 channel 2147483647"},
    };
    for (const auto &c : cases) {
        std::unique_ptr<char, decltype(&std::free)> text(vl_strport(&c.port), &std::free);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), c.text);
    }
    EXPECT_EQ(vl_strport(nullptr), nullptr);
}

TEST(ChannelText, NamesTheKnownChannels)
{
    EXPECT_STREQ(vl_strchannel(-1), "all");
    EXPECT_STREQ(vl_strchannel(INT32_MIN), "all");
    EXPECT_STREQ(vl_strchannel(0), "left");
    EXPECT_STREQ(vl_strchannel(1), "right");
    EXPECT_STREQ(vl_strchannel(2), "unknown");
    EXPECT_STREQ(vl_strchannel(INT32_MAX), "unknown");
}

} // namespace
