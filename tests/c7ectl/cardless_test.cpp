// SPDX-License-Identifier: MIT
// The console as installed on a board without the emulated codec (the installed layout, whose
// emulator is not beside it in the build tree): commands that need no card run in any
// position; the first that needs the emulated card says the emulator is missing (exit 3).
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

run_result run_installed(const std::string &args)
{
    const std::string out = temp_path("cardless.out");
    const std::string err = temp_path("cardless.err");
    const std::string command = std::string(C7ECTL_INSTALLED_BINARY) + " -p " +
                                C7ECTL_PLUGIN + " " + args + " >" + out + " 2>" + err;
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

} // namespace
