// SPDX-License-Identifier: MIT
// The console's sget, sset, scontrols and scontents beside amixer's on one card (the emulated
// codec shared through a state file, or the kernel card VC7E_TEST_CARD): the same card state
// gives the same lines, the same sset words leave the card in the same state, and what one
// writes the other reads. Every step waits for its process to end.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "console_runner.h"

namespace {

using lines = std::vector<std::string>;

lines split_lines(const std::string &text)
{
    lines found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

// Single quotes for the shell around each word.
std::string shell_words(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &w : words) {
        std::string quoted = "'";
        for (const char c : w)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += " " + quoted + "'";
    }
    return text;
}

// amixer and the console on the card of this run: the emulated codec in `state`, or the
// kernel card.
class on_one_card {
  public:
    explicit on_one_card(const std::string &state) : state_(state) {}

    struct result {
        int status = -1;
        std::string out;
    };

    result amixer(const std::vector<std::string> &words) const
    {
        const char *card = kernel_card();
        const std::string out = temp_path("amixer.out");
        // The bound only guards against an amixer stuck on the card's lock.
        const std::string command =
            (card != nullptr ? std::string("timeout -s KILL 10 amixer -D hw:") + card
                             : "ALSA_CONFIG_PATH=" + std::string(VC7E_EMU_ALSA_CONF) +
                                   " VANTREL_EMU_STATE=" + state_ +
                                   " timeout -s KILL 10 amixer -D hw:emu") +
            shell_words(words) + " > " + out + " 2>&1";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out)};
    }

    console_run console(const std::vector<std::string> &words) const
    {
        std::vector<std::string> args;
        if (kernel_card() == nullptr)
            args = {"--state", state_};
        args.emplace_back("controls");
        args.insert(args.end(), words.begin(), words.end());
        return run_console(args);
    }

  private:
    std::string state_;
};

bool amixer_runs()
{
#if defined(VC7E_EMU_NO_AMIXER)
    if (kernel_card() == nullptr)
        return false;
#endif
    return std::system("command -v amixer >/dev/null 2>&1") == 0;
}

struct sset_case {
    std::string control;
    std::vector<std::string> from;   // the state first set, with amixer
    std::vector<std::string> values; // the words both then set
};

std::string shown(const sset_case &c)
{
    return "sset '" + c.control + "'" + shell_words(c.values) + " from" + shell_words(c.from);
}

TEST(SimpleSession, SetAsAmixerSetsAndShowAsAmixerShows)
{
    if (!amixer_runs())
        GTEST_SKIP() << "amixer (alsa-utils) not installed, or it cannot load this build's module";
    const on_one_card card(temp_path("simple.card"));
    const std::vector<sset_case> cases = {
        {"Headphone", {"10,20", "off"}, {"40"}},
        {"Headphone", {"10,20", "off"}, {"50%"}},
        {"Headphone", {"10,20", "off"}, {"33,34"}},
        {"Headphone", {"10,20", "off"}, {"5+"}},
        {"Headphone", {"10,20", "off"}, {"3-"}},
        {"Headphone", {"10,20", "off"}, {"10%+"}},
        {"Headphone", {"10,20", "off"}, {"5+,3-"}},
        {"Headphone", {"61,2", "off"}, {"5+"}},
        {"Headphone", {"61,2", "off"}, {"5-"}},
        {"Headphone", {"10,20", "off"}, {"99"}},
        {"Headphone", {"10,20", "off"}, {"200%"}},
        {"Headphone", {"10,20", "off"}, {"010"}},
        {"Headphone", {"10,20", "off"}, {"on"}},
        {"Headphone", {"10,20", "on"}, {"mute"}},
        {"Headphone", {"10,20", "off"}, {"unmute"}},
        {"Headphone", {"10,20", "on,off"}, {"toggle"}},
        {"Headphone", {"10,20", "off"}, {"on,off"}},
        {"Headphone", {"10,20", "off"}, {"30", "on"}},
        {"Headphone", {"10,20", "on"}, {"5+", "mute", "5+"}},
        {"Headphone", {"10,20", "off"}, {"playback", "44"}},
        {"Lineout", {"0", "off"}, {"63,0", "unmute"}},
        {"Lineout,0", {"0", "off"}, {"7"}},
        {"Capture Mux", {"Decimator"}, {"DSP"}},
        {"DAC Playback Mux", {"DSP"}, {"AIFIN"}},
        {"Input Select", {"ADC"}, {"DMIC"}},
    };
    for (const sset_case &c : cases) {
        std::vector<std::string> from = {"sset", c.control};
        from.insert(from.end(), c.from.begin(), c.from.end());
        std::vector<std::string> set = {"sset", c.control};
        set.insert(set.end(), c.values.begin(), c.values.end());
        ASSERT_EQ(card.amixer(from).status, 0) << shown(c) << ": " << card.amixer(from).out;
        const console_run ours = card.console(set);
        ASSERT_EQ(ours.status, 0) << shown(c) << "\n" << ours.out << ours.err;
        ASSERT_EQ(ours.out.rfind("Simple mixer control '" + c.control.substr(0, 4), 0), 0u)
            << shown(c) << "\n" << ours.out;
        // What the console wrote, read back by amixer, shows as the console showed it.
        const auto seen = card.amixer({"sget", c.control});
        EXPECT_EQ(split_lines(ours.out), split_lines(seen.out)) << shown(c);
        ASSERT_EQ(card.amixer(from).status, 0) << shown(c);
        const auto theirs = card.amixer(set);
        ASSERT_EQ(theirs.status, 0) << shown(c) << "\n" << theirs.out;
        EXPECT_EQ(split_lines(ours.out), split_lines(theirs.out)) << shown(c);
        // And what amixer wrote, the console reads back as amixer showed it.
        const console_run read = card.console({"sget", c.control});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(split_lines(read.out), split_lines(theirs.out)) << shown(c);
    }
    // The list and the whole contents, in the simple mixer's order.
    for (const char *listing : {"scontrols", "scontents"}) {
        const console_run ours = card.console({listing});
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(split_lines(ours.out), split_lines(card.amixer({listing}).out)) << listing;
    }
}

// The emulated codec's simple controls, as alsa-lib's simple mixer joins its controls, found
// by their names in any case.
TEST(SimpleSession, TheEmulatedCodecHasItsVolumeSwitchPairsAndMuxes)
{
    const console_run run = run_console({"controls", "scontrols"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A kernel card may hold controls of its own beside the program's.
    if (kernel_card() == nullptr) {
        EXPECT_EQ(split_lines(run.out),
                  (lines{"Simple mixer control 'Headphone',0", "Simple mixer control 'Lineout',0",
                         "Simple mixer control 'Capture Mux',0",
                         "Simple mixer control 'DAC Playback Mux',0",
                         "Simple mixer control 'Input Select',0"}));
    }
    // A name in another case finds the one control it can only mean.
    const console_run exact = run_console({"controls", "sget", "Capture Mux"});
    const console_run folded = run_console({"controls", "sget", "capture MUX,0"});
    EXPECT_EQ(folded.status, 0) << folded.err;
    EXPECT_EQ(folded.out, exact.out);
    EXPECT_NE(exact.out.find("Items: 'Decimator' 'DSP'"), std::string::npos) << exact.out;
}

// At the prompt, Tab offers the simple controls' names where sget and sset take one.
TEST(SimpleSession, TabCompletesSimpleControlNames)
{
    if (std::string(C7ECTL_EMULATOR) != "" || kernel_card() != nullptr)
        GTEST_SKIP() << "the prompt runs natively on the emulated codec only";
    pty_console c({"--log-level", "err"},
                  {"TERM=vt100", "C7ECTL_HISTORY=" + temp_path("simple.history")});
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("controls sg\tHeadp\t\r");
    ASSERT_TRUE(c.expect("Simple mixer control 'Headphone',0")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("controls sset 'DAC\t DSP\r");
    ASSERT_TRUE(c.expect("Item0: 'DSP'")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("quit\r");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
}

// A session's sset is a request that `trace --save` keeps and `-f` makes again; reads are not.
TEST(SimpleSession, TraceSaveKeepsTheSetsAndReplaysThem)
{
    const std::string script = temp_path("simple.c7e");
    const console_run run = run_console(
        {"-e", "controls sset Headphone 40 unmute; controls sget Headphone; controls scontrols; "
               "controls scontents; trace --save " + script});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string saved = read_file(script);
    EXPECT_NE(saved.find("controls sset Headphone 40 unmute\n"), std::string::npos) << saved;
    for (const char *read : {"sget", "scontrols", "scontents"})
        EXPECT_EQ(saved.find(read), std::string::npos) << read << " is a read:\n" << saved;
    const console_run replayed = run_console({"-f", script, "-e", "controls sget Headphone"});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_NE(replayed.out.find("Front Right: Playback 40 [63%] [on]"), std::string::npos)
        << replayed.out;
}

struct refused_case {
    std::vector<std::string> words;
    const char *message;
};

// Words amixer passes over or reads in part are refused whole, and the card keeps its state:
// the control reads the same before the request as after it.
TEST(SimpleSession, ABadRequestIsRefusedAndWritesNothing)
{
    const std::vector<refused_case> cases = {
        {{"sset", "Headphone", "frob"}, "'frob' is not a volume"},
        {{"sset", "Headphone", "1.5"}, "'1.5' is not a volume"},
        // A later bad word stops the earlier good ones too.
        {{"sset", "Headphone", "40", "on", "frob"}, "'frob' is not a volume"},
        {{"sset", "Headphone", "1,2,3"}, "has 2 channels"},
        {{"sset", "Headphone", "-3dB"}, "has no dB scale"},
        {{"sset", "Headphone", "cap"}, "has no capture switch"},
        {{"sset", "Capture Mux", "Nope"}, "'Decimator', 'DSP'"},
        {{"sset", "Nope", "3"}, "no simple control 'Nope',0 on hw:emu"},
        {{"sget", "Headphone,1"}, "no simple control 'Headphone',1"},
        {{"sget", "'Headphone"}, "opens a quote"},
        {{"sset", "Headphone"}, "needs a value"},
        {{"sget"}, "simple control"},
        {{"scontrols", "extra"}, "extra"},
    };
    for (const refused_case &c : cases) {
        std::string line = "controls sget Headphone; controls sget 'Capture Mux'; controls";
        for (const std::string &w : c.words)
            line += " \"" + w + "\"";
        line += "; controls sget Headphone; controls sget 'Capture Mux'";
        const console_run run = run_console({"-k", "-e", line});
        EXPECT_EQ(run.status, 2) << line << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(on_card(c.message)), std::string::npos) << line << "\n" << run.err;
        const lines out = split_lines(run.out);
        ASSERT_EQ(out.size() % 2, 0u) << run.out;
        EXPECT_EQ(lines(out.begin(), out.begin() + static_cast<long>(out.size() / 2)),
                  lines(out.begin() + static_cast<long>(out.size() / 2), out.end()))
            << line << ": the card must keep its state";
    }
}

// A card that does not open is unreachable (3); a write the card refuses is its error (1).
TEST(SimpleSession, StatusesAsTheManualGivesThem)
{
    const console_run unreachable =
        run_console({"-c", "nosuchcard", "controls", "sget", "Headphone"});
    EXPECT_EQ(unreachable.status, 3) << unreachable.out << unreachable.err;
    EXPECT_NE(unreachable.out.find("controls sget: cannot read hw:nosuchcard: no such card"),
              std::string::npos)
        << unreachable.out;
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: needs the emulator's faults";
    const console_run refused = run_console(
        {"-e", "emu fail-writes 'Headphone Playback Volume' 1; controls sset Headphone 40"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("controls sset: writing 'Headphone',0 failed: ALSA error"),
              std::string::npos)
        << refused.out;
    const console_run unplugged = run_console({"-e", "emu unplug; controls scontents"});
    EXPECT_EQ(unplugged.status, 3) << unplugged.out << unplugged.err;
}

} // namespace
