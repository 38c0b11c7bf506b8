// SPDX-License-Identifier: MIT
// c7e-kcard as a command: its arguments, exit statuses and messages, and what it reports of a
// card that is not a kernel card (the emulated codec, served by an alsa-lib plug-in).
#include <gtest/gtest.h>

#include <cstdlib>

#include "console_runner.h"

namespace {

TEST(KcardCommand, BadArgumentsExitWithTwoAndSayWhy)
{
    struct row {
        std::vector<std::string> args;
        const char *message;
    };
    const row rows[] = {
        {{}, "no command (add, remove, remove-one, status, lock)"},
        {{"load"}, "unknown command 'load'"},
        {{"add", "--force"}, "unknown option '--force'"},
        {{"-D"}, "-D needs a device"},
        {{"lock"}, "lock needs at least one control name"},
        {{"remove-one"}, "remove-one needs at least one control name"},
        {{"remove", "--skip", "DCInpAlg1"}, "--version-word, --read-only and --skip go with add"},
        {{"status", "--version-word", "C7E00E"}, "no --version-word"},
        {{"add", "--version-word", "C7E00E1234"}, "--version-word needs a 32-bit hex word"},
        {{"add", "--version-word", "xyz"}, "--version-word needs a 32-bit hex word"},
        {{"add", "a.program", "b.program"}, "add takes one program file at most"},
        {{"add", "--read-only", "NoSuchCell"}, "--read-only: no cell 'NoSuchCell' in the program"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.message);
        const console_run run = run_console(r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(KcardCommand, HelpIsTheManualAndExitsZero)
{
    const console_run run = run_console({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *part : {"Usage: c7e-kcard [-D DEVICE | -c CARD] COMMAND", "modprobe snd-aloop id=C7E",
                             "remove-one NAME", "lock NAME", "--read-only NAME", "Exit status"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

TEST(KcardCommand, AProgramBeyondAKernelControlIsRefusedBeforeTheCardIsOpened)
{
    const std::string path = temp_path("big.program");
    write_file(path, "bytes \"DCInpAlg1\" 4\nbytes \"Huge\" 600\n");
    // The card does not exist: the program is refused first, as bad input.
    const console_run run = run_console({"-D", "hw:NoSuchCard", "add", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(path + ": line 2: count 600 is more than a control holds (512 bytes)"),
              std::string::npos)
        << run.err;
}

TEST(KcardCommand, AMissingCardIsUnreachableWithTheWayToMakeOne)
{
    // Named as amixer takes a card: its id, its control device, its index (31: no card there).
    struct row {
        std::vector<std::string> args;
        const char *device;
    };
    const row rows[] = {
        {{"--card", "NoSuchCard", "status"}, "hw:NoSuchCard"},
        {{"--card", "hw:NoSuchCard", "status"}, "hw:NoSuchCard"},
        {{"-c", "NoSuchCard", "lock", "SpEQBand1"}, "hw:NoSuchCard"},
        {{"-D", "hw:NoSuchCard", "remove-one", "SpEQBand1"}, "hw:NoSuchCard"},
        {{"--device", "hw:NoSuchCard", "add"}, "hw:NoSuchCard"},
        {{"-c", "31", "remove"}, "hw:31"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.device);
        const console_run run = run_console(r.args);
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find(std::string("card unreachable: cannot open ") + r.device + ": "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("modprobe snd-aloop id=C7E"), std::string::npos) << run.err;
    }
}

// On the system's own configuration alsa-lib says why it found no card; in the console's form,
// never as its raw "ALSA lib ...".
TEST(KcardCommand, AlsaLibSpeaksInTheConsolesForm)
{
    const char *config = std::getenv("ALSA_CONFIG_PATH");
    const std::string saved = config != nullptr ? config : "";
    unsetenv("ALSA_CONFIG_PATH");
    const console_run run = run_console({"--card", "NoSuchCard", "status"});
    if (!saved.empty())
        setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.find("ALSA lib "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("alsa-lib: "), std::string::npos) << run.err;
}

TEST(KcardCommand, VersionNamesTheTool)
{
    for (const char *option : {"--version", "-V"}) {
        const console_run run = run_console({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("c7e-kcard ", 0), 0U) << run.out;
        EXPECT_EQ(run.out.find("unknown"), std::string::npos) << run.out;
    }
}

TEST(KcardCommand, StatusComparesTheCardWithTheProgram)
{
    console_run run = run_console({"-D", "hw:emu", "status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "hw:emu: 131 of 131 cells present and matching\n");

    // A program that asks for what the card does not have: every difference on its own line.
    const std::string path = temp_path("other.program");
    write_file(path, "bytes \"DCInpAlg1\" 8\n"
                     "bytes \"NotOnTheCard\" 4\n"
                     "integer \"Headphone Playback Volume\" 2 0 127\n"
                     "enumerated \"Capture Mux\" 1 \"Decimator\" \"ADC\"\n"
                     "boolean \"Input Select\" 1\n"
                     "boolean \"Lineout Playback Switch\" 2\n");
    run = run_console({"-D", "emu", "status", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "'DCInpAlg1' holds 4 where the program has 8\n"
                       "'NotOnTheCard' is missing\n"
                       "'Headphone Playback Volume' has the range 0..63 where the program has "
                       "0..127\n"
                       "'Capture Mux' has the item 'DSP' where the program has 'ADC'\n"
                       "'Input Select' is not a boolean control\n"
                       "hw:emu: 1 of 6 cells present and matching\n");

    run = run_console({"-D", "emu", "status", "--read-only", "SpEQBand1", "--skip", "SpEQBand2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "'SpEQBand1' is writable where read-only was asked\n"
                       "hw:emu: 129 of 130 cells present and matching\n");
}

TEST(KcardCommand, ACardWithoutUserControlsRefusesAddLockAndRemoveHonestly)
{
    struct row {
        std::vector<std::string> args;
        const char *message;
    };
    const row rows[] = {
        {{"-D", "emu", "add"}, "hw:emu does not take user controls"},
        {{"-D", "emu", "lock", "SpEQBand1"}, "cannot lock 'SpEQBand1'"},
        {{"-D", "emu", "remove-one", "SpEQBand1"},
         "'SpEQBand1' is the card's own control, not a user control: left alone"},
        {{"-D", "emu", "remove-one", "NotOnTheCard"}, "no control 'NotOnTheCard' on hw:emu"},
        {{"-D", "emu", "remove"}, "'DCInpAlg1' is the card's own control"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.message);
        const console_run run = run_console(r.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("locked"), std::string::npos);
    }
    // remove sums up once instead of a line per cell.
    const console_run run = run_console({"-D", "emu", "remove"});
    EXPECT_EQ(run.out, "removed 0 controls from hw:emu (131 are the card's own: left alone)\n");
}

} // namespace
