// SPDX-License-Identifier: MIT
// `monitor` sees what other processes write to the card, decoded, as it happens: on the
// emulated codec (two consoles on one state file) and on the kernel card VC7E_TEST_CARD. Every
// step waits for what the monitor prints: the writers start once it says it is listening, and
// it ends on its own after the count of events it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_runner.h"

namespace {

// The card both processes use: the kernel card, or one emulated card in a state file.
std::vector<std::string> card_args(const std::string &state)
{
    if (const char *card = kernel_card())
        return {"--card", card};
    return {"--state", state};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

bool cross_build() { return std::string(C7ECTL_EMULATOR) != ""; }

TEST(Monitor, ShowsAnotherProcessesWritesDecoded)
{
    if (cross_build())
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    const auto card = card_args(temp_path("monitor.card"));
    // The first run also resets a kernel card: before the monitor opens it.
    const console_run before = run_console(with(card, {"controls", "Headphone Playback"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;

    pty_console monitor(with(card, {"monitor", "--count", "2"}), {"TERM=dumb"});
    if (!monitor.started())
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    const console_run volume =
        run_console(with(card, {"controls", "set", "Headphone Playback Volume", "10,11"}));
    ASSERT_EQ(volume.status, 0) << volume.out << volume.err;
    const console_run mux = run_console(with(card, {"controls", "set", "DAC Playback Mux", "DSP"}));
    ASSERT_EQ(mux.status, 0) << mux.out << mux.err;
    EXPECT_TRUE(monitor.expect("Headphone Playback Volume [integer 2, 0..63] 10 11 (-47.00 dB, "
                               "-46.00 dB)"))
        << monitor.transcript();
    EXPECT_TRUE(monitor.expect("DAC Playback Mux [enumerated 2 items: AIFIN | DSP] DSP"))
        << monitor.transcript();
    EXPECT_TRUE(monitor.expect("monitor: 2 events")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
}

// The library's own writes in another process, with a name filter: only the matching cell is
// shown, and a write that changes nothing raises no event.
TEST(Monitor, ShowsALibraryRequestsWritesThatMatchItsFilter)
{
    if (cross_build())
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    const auto card = card_args(temp_path("monitor-library.card"));
    // Initialised once before: the second init writes the same values, which are no events.
    const console_run first = run_console(with(card, {"--log-level", "err", "-e", "init"}));
    ASSERT_EQ(first.status, 0) << first.out << first.err;

    pty_console monitor(with(card, {"monitor", "--count", "1", "gain1940algns6"}), {"TERM=dumb"});
    if (!monitor.started())
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    ASSERT_TRUE(monitor.expect("controls containing gain1940algns6")) << monitor.transcript();
    const console_run writer =
        run_console(with(card, {"--log-level", "err", "-e",
                                "controls set \"Headphone Playback Volume\" 5; init; gain out -6"}));
    ASSERT_EQ(writer.status, 0) << writer.out << writer.err;
    EXPECT_TRUE(monitor.expect("Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)"))
        << monitor.transcript();
    EXPECT_TRUE(monitor.expect("monitor: 1 event\r\n")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
    EXPECT_EQ(monitor.transcript().find("Headphone"), std::string::npos) << monitor.transcript();
}

// Ctrl-C ends a monitor started from the command line with status 0.
TEST(Monitor, CtrlCEndsItCleanly)
{
    if (cross_build())
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    const auto card = card_args(temp_path("monitor-interrupt.card"));
    const console_run before = run_console(with(card, {"controls", "DCInpAlg1"}));
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    pty_console monitor(with(card, {"monitor"}), {"TERM=dumb"});
    if (!monitor.started())
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(monitor.expect("monitor: listening on hw:")) << monitor.transcript();
    monitor.send("\x03");
    EXPECT_TRUE(monitor.expect("monitor: 0 events")) << monitor.transcript();
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.transcript();
}

TEST(Monitor, RefusesBadArguments)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"monitor", "--count"}, "missing event count"},
        {{"monitor", "--count", "0"}, "event count"},
        {{"monitor", "--count", "x"}, "event count"},
        {{"monitor", "--since", "1"}, "unknown option '--since'"},
        {{"monitor", "a", "b"}, "one TEXT at most"},
    };
    for (const auto &[args, text] : cases) {
        const console_run run = run_console(args);
        EXPECT_EQ(run.status, 2) << args.back() << run.out << run.err;
        EXPECT_NE(run.err.find(text), std::string::npos) << args.back() << "\n" << run.err;
    }
}

} // namespace
