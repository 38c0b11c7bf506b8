// SPDX-License-Identifier: MIT
// The prompt's keys on a pseudo-terminal: Ctrl-C gives up the line (and ends a monitor) while
// the session, its library and the emulated card stay; Ctrl-D on an empty line ends the session
// as quit does; Tab completes silently when the completion is unique and lists on the second
// Tab when it is not. Every step waits for what the console prints.
#include <gtest/gtest.h>

#include <string>

#include "console_runner.h"

namespace {

#define SKIP_UNLESS_LOCAL_EMULATED()                                                               \
    do {                                                                                           \
        if (std::string(C7ECTL_EMULATOR) != "")                                                    \
            GTEST_SKIP() << "cross build: the console runs under an emulator";                     \
        if (kernel_card() != nullptr)                                                              \
            GTEST_SKIP() << "on a kernel card: the prompt test runs on the emulated codec";        \
    } while (0)

TEST(PromptKeys, CtrlCGivesUpTheLineAndTheSessionGoesOn)
{
    SKIP_UNLESS_LOCAL_EMULATED();
    const std::string history = temp_path("keys.history");
    pty_console c({"--log-level", "err"}, {"TERM=vt100", "C7ECTL_HISTORY=" + history});
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("init; init-done; amp out -20\r");
    ASSERT_TRUE(c.expect("amp out: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // Half a command, then Ctrl-C: it is not run, and a fresh prompt follows.
    c.send("amp out 0");
    // The line is the console's once it echoes it: a Ctrl-C sent before may reach it first.
    ASSERT_TRUE(c.expect("amp out 0")) << c.transcript();
    c.send("\x03");
    ASSERT_TRUE(c.expect("^C")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("status\r");
    EXPECT_TRUE(c.expect("library: loaded, init answered VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("controls \"Headphone Playback Volume\"\r");
    EXPECT_TRUE(c.expect("Headphone Playback Volume [integer 2, 0..63] 37 37")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // Ctrl-C ends a monitor and the prompt comes back.
    c.send("monitor\r");
    ASSERT_TRUE(c.expect("monitor: listening on hw:emu")) << c.transcript();
    c.send("\x03");
    ASSERT_TRUE(c.expect("monitor: 0 events")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("levels out headroom\r");
    EXPECT_TRUE(c.expect("levels out: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // Ctrl-D on an empty line: the end, as quit, with the history kept.
    c.send("\x04");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
    const std::string kept = read_file(history);
    EXPECT_NE(kept.find("levels\\040out\\040headroom"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("amp\\040out\\0400"), std::string::npos) << kept;
}

TEST(PromptKeys, TabIsSilentWhenUniqueAndListsOnTheSecondWhenNot)
{
    SKIP_UNLESS_LOCAL_EMULATED();
    pty_console c({"--log-level", "err"},
                  {"TERM=vt100", "C7ECTL_HISTORY=" + temp_path("tab.history")});
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // A unique command, then a unique cell name with blanks (quoted), each without a bell.
    c.send("contr\tget \"Headphone Playback V\t\r");
    ASSERT_TRUE(c.expect("Headphone Playback Volume [integer 2, 0..63]")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    EXPECT_EQ(c.transcript().find('\a'), std::string::npos) << c.transcript();
    // Ambiguous: the first Tab rings, the second lists the candidates.
    c.send("mute o\t\t");
    ASSERT_TRUE(c.expect("out   out0")) << c.transcript();
    c.send("\x15quit\r");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
    EXPECT_NE(c.transcript().find('\a'), std::string::npos) << c.transcript();
}

} // namespace
