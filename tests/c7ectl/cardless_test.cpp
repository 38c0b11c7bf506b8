// SPDX-License-Identifier: MIT
// The console as installed on a board without the emulated codec (the installed layout, whose
// emulator and helpers are not beside it in the build tree): commands that need no card run in
// any position; the first that needs the emulated card says the emulator is missing (exit 3);
// without its helpers `serve` says so in one line and the prompt reads plain lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console_runner.h"

namespace {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// args follow the plug-in's option, unless plugin_first is false.
run_result run_installed(const std::string &args, bool plugin_first = true)
{
    const std::string out = temp_path("cardless.out");
    const std::string err = temp_path("cardless.err");
    const std::string plugin = plugin_first ? std::string(" -p ") + C7ECTL_PLUGIN : "";
    const std::string command = std::string(C7ECTL_INSTALLED_BINARY) + plugin + " " + args +
                                " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

TEST(Cardless, CommandsThatNeedNoCardRunWithoutTheEmulatorInAnyPosition)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    const std::string config = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";
    for (const std::string &line :
         {"help; check " + config, "check " + config + "; help monitor; trace off; quit",
          std::string("? ; help")}) {
        const run_result r = run_installed("-e '" + line + "'");
        EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.find("emulated codec is not installed"), std::string::npos) << r.err;
    }
    const run_result version = run_installed("--version");
    EXPECT_EQ(version.status, 0) << version.out << version.err;
    EXPECT_NE(version.out.find("DSP program version"), std::string::npos) << version.out;

    // The first command that needs the card says why it cannot have it; what ran before stands.
    const run_result card = run_installed("-e 'check " + config + "; status'");
    EXPECT_EQ(card.status, 3) << card.out << card.err;
    EXPECT_NE(card.out.find("0 errors"), std::string::npos) << card.out;
    EXPECT_NE(card.err.find("the emulated codec is not installed"), std::string::npos) << card.err;
    EXPECT_EQ(card.out.find("status:"), std::string::npos) << card.out;
}

TEST(Cardless, ServeWithoutItsProgramSaysSoInOneLine)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    for (const std::string &args : {std::string("serve"), std::string("serve --listen 127.0.0.1:0 -p ") +
                                                             C7ECTL_PLUGIN}) {
        const run_result r = run_installed(args, false);
        EXPECT_EQ(r.status, 3) << args << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err.find("c7ectl: error: serve is not installed (no "), 0U) << r.err;
        EXPECT_TRUE(r.err.ends_with("/c7ectl-serve)\n")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

// Without the line editor module: one line says so, and the prompt still runs commands, gives
// up a line at Ctrl-C and ends at Ctrl-D.
TEST(Cardless, PromptWithoutTheLineEditorReadsPlainLines)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    // As the other prompt tests: in the native and sanitizer runs, not in the kernel suite.
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the prompt test runs where the emulated codec does";
    const std::string config = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";
    pty_console c(C7ECTL_INSTALLED_BINARY, {"-p", C7ECTL_PLUGIN},
                  {"TERM=vt100", "C7ECTL_HISTORY=" + temp_path("plain.history")});
    ASSERT_TRUE(c.expect("c7ectl: no line editor (")) << c.transcript();
    ASSERT_TRUE(c.expect("plain lines, without history or completion\r\n")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("check " + config + "\r");
    ASSERT_TRUE(c.expect("0 errors")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // Half a line, then Ctrl-C: not run, and a fresh prompt follows.
    c.send("help mon");
    ASSERT_TRUE(c.expect("help mon")) << c.transcript();
    c.send("\x03");
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("trace off\r");
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("\x04");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
    EXPECT_EQ(c.transcript().find("print each control the card changes"), std::string::npos) << c.transcript();
}

} // namespace
