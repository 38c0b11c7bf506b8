// SPDX-License-Identifier: MIT
// The console on the emulated codec: every command through the plug-in's slots, checked by
// exit status, printed results, the library's log lines on stderr and the card's cells.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console_runner.h"

namespace {

const std::string shipped_config = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";

struct session_case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_has;
    std::vector<std::string> err_has;
};

void PrintTo(const session_case &c, std::ostream *os)
{
    *os << c.name;
}

class Session : public ::testing::TestWithParam<session_case> {};

TEST_P(Session, RunsOnTheEmulatedCodec)
{
    const session_case &c = GetParam();
    const console_run run = run_console(c.args);
    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    for (const auto &text : c.out_has)
        EXPECT_NE(run.out.find(text), std::string::npos)
            << "missing on stdout: " << text << "\nstdout:\n"
            << run.out;
    for (const auto &text : c.err_has)
        EXPECT_NE(run.err.find(text), std::string::npos)
            << "missing on stderr: " << text << "\nstderr:\n"
            << run.err;
}

// Each case is one console run; "-e" takes ';'-separated commands.
const session_case slot_cases[] = {
    {"init",
     {"init"},
     0,
     {"init emu: VL_OK"},
     {"c7ectl: Initializing library c7e, version C7E00D"}},
    {"init_twice",
     {"-e", "init; init"},
     1,
     {"init emu: VL_OK", "init emu: VL_ERR_NOT_SUPPORTED"},
     {"Calling init when already loaded!"}},
    {"guarded_slot_before_init", {"amp", "out", "0"}, 1, {"amp out: VL_ERR_NOT_READY"}, {}},
    {"version_mismatch",
     {"--version-word", "0xC7E00E", "-k", "-e", "init; eq out comp 0 bypass; gain out -6"},
     1,
     {"init emu: VL_OK", "eq out: VL_ERR_NOT_READY", "gain out: VL_OK"},
     {"DSP version control failed. Binary: C7E00E, library: C7E00D",
      "Version check failed - disabling DSP processing"}},
    {"init_done_writes_amp_gain",
     {"-e", "init; amp out -10; controls Playback; init-done; controls Playback"},
     0,
     {"init-done: done", "Headphone Playback Volume [integer 2, 0..63] 47 47",
      "Lineout Playback Switch [boolean 2] on on"},
     {}},
    {"enhancement_from_shipped_config",
     {"-e", "init; config " + shipped_config + "; enhancement music"},
     0,
     {"config " + shipped_config + ": VL_OK", "enhancement music: VL_OK"},
     {}},
    {"enhancement_unknown",
     {"-e", "init; enhancement nosuch"},
     1,
     {"enhancement nosuch: VL_ERR_NOT_FOUND"},
     {}},
    {"eq_raw_coefficients",
     {"-e", "init; eq out comp 1 raw 0.5 -0.25 0.125 -1.5 0.75; controls SpEQBand1"},
     0,
     {"eq out: VL_OK", "SpEQBand1 [bytes 20] biquad b0=0.500000 b1=-0.250000 b2=0.125000 "
                       "a1=-1.500000 a2=0.750000"},
     {}},
    {"eq_designs_on_every_block",
     {"-e", "init; eq out aux 0 lowshelf 200 3; eq out preset 4 highshelf 6000 -3 0.8; "
            "eq out protection 1 highpass 80; eq in0 comp 0 lowpass 9000 0.6; "
            "eq out dynamic:2 10 bypass; controls SpEQDBand2"},
     0,
     {"eq out: VL_OK", "eq in0: VL_OK", "SpEQDBand2 [bytes 20] biquad b0=1.0"},
     {}},
    {"eq_block_refused_by_library",
     {"-e", "init; eq out 3 0 bypass"},
     1,
     {"eq out: VL_ERR_INVALID"},
     {}},
    {"eq_crossover_absent",
     {"-e", "init; eq out0 crossover 0 bypass"},
     1,
     {"eq out0: VL_ERR_INVALID"},
     {"Blocking ALSA write to unknown control"}},
    {"gain_mute_reapply",
     {"-e",
      "init; gain out -6; controls Gain1940AlgNS6; mute out on; gain out reapply; gain in 10"},
     0,
     {"gain out: VL_OK", "Gain1940AlgNS6 [bytes 4] 5.23 0.501187", "mute out: VL_OK",
      "gain in: VL_OK"},
     {}},
    {"amp",
     {"-e", "init; init-done; amp out 6; controls \"Headphone Playback Volume\""},
     0,
     {"amp out: VL_OK", "Headphone Playback Volume [integer 2, 0..63] 63 63"},
     {}},
    {"mixer",
     {"-e", "init; mixer out 0=0 1=-6; controls NxNMixer1940Alg1_00"},
     0,
     {"mixer out: VL_OK", "NxNMixer1940Alg1_00_00 [bytes 4] 5.23 1.000000",
      "NxNMixer1940Alg1_00_01 [bytes 4] 5.23 0.501187"},
     {}},
    {"mixer_input_refused_by_library",
     {"-e", "init; mixer out 2=0"},
     1,
     {"mixer out: VL_ERR_INVALID"},
     {}},
    {"loopbacks",
     {"-e", "init; loopback on; mic-loopback on; loopback off; mic-loopback 0"},
     0,
     {"loopback: VL_OK", "mic-loopback: VL_OK"},
     {}},
    {"tone",
     {"-e", "init; tone on 1000 -20; controls sin_lookup; tone off"},
     0,
     {"tone: VL_OK", "sin_lookupAlg19401increment [bytes 4] 5.23 0.041667",
      "sin_lookupAlg19401ison [bytes 4] 5.23 1.000000"},
     {}},
    {"vad_and_dump",
     {"-e", "init; vad on; dump"},
     0,
     {"vad: VL_OK", "dump: VL_OK"},
     {"--- Switch status ---", "VAD: ON", "--- Master gain ---"}},
    {"two_way", {"-e", "init; two-way on; two-way off"}, 0, {"two-way: VL_OK"}, {}},
    {"input_type", {"-e", "init; input-type 1; input-type 0"}, 0, {"input-type: VL_OK"}, {}},
    {"supp_freq",
     {"-e", "init; supp-freq 150 none; controls LowCutFilter"},
     0,
     {"supp-freq: VL_OK", "LowCutFilter [bytes 20] biquad b0=0.98"},
     {}},
    {"bg_noise",
     {"-e", "init; bg-noise in -40; bg-noise out 6"},
     0,
     {"bg-noise in: VL_OK", "bg-noise out: VL_OK"},
     {}},
    {"levels_input",
     {"--level", "mic0=-20", "--level", "mic1=-30", "-e", "init; levels in flat raw"},
     0,
     {"levels in: VL_OK", "channel 0: -20.00 dB", "channel 1: -30.00 dB"},
     {}},
    {"levels_headroom",
     {"--headroom", "5", "-e", "init; levels out headroom"},
     0,
     {"headroom: -15.00 dB"},
     {}},
    {"levels_kind_refused_by_library",
     {"-e", "init; levels out 1"},
     1,
     {"levels out: VL_ERR_NOT_SUPPORTED"},
     {}},
    {"free", {"-e", "init; free"}, 0, {"free: done"}, {}},
    {"controls",
     {"controls", "DCInpAlg1"},
     0,
     {"DCInpAlg1 [bytes 4] 28.0 13099021 (0xC7E00D)", "controls: 1 of"},
     {}},
    {"table",
     {"-e", "table out; table none; table out1"},
     1,
     {"set_tone_gen", "amp_gain -57..6", "bg_noise_ref -144..12", "set_loopback_mode",
      "vl_vtable_export out1: VL_ERR_BAD_CHANNEL"},
     {}},
    {"response",
     {"-e", "init; eq out comp 0 peak 1000 6 1; response speaker 1000 20"},
     0,
     {"response speaker 1000 Hz: +6.0", "response speaker 20 Hz: +0.0"},
     {}},
    {"emu_writes",
     {"-e", "init; emu writes; amp out -3; mixer out 0=0; emu writes"},
     0,
     {"write NxNMixer1940Alg1_00_00 [bytes 4] 5.23 1.000000 (0.00 dB) = 00 80 00 00",
      "write DAC Playback Mux = 1 (DSP)", "emu writes: "},
     {}},
    {"emu_subcommands_and_unplugged_card",
     {"-k", "-e",
      "emu level mic0=-10; emu headroom 2; init; levels in0 flat raw; levels out headroom; "
      "emu unplug; eq out comp 0 peak 1000 3; controls; emu replug; eq out comp 0 peak 1000 3"},
     1,
     {"channel 0: -10.00 dB", "headroom: -6.00 dB", "eq out: VL_ERR_FAILED",
      "controls: cannot read hw:emu: ALSA error -19", "emu replug: done", "eq out: VL_OK"},
     {"Failed to write to ALSA control 'SpEQDBand1' after re-init"}},
    {"emulated_program_without_a_cell",
     {"--remove-cell", "SpEQBand13", "-e", "init; eq out aux 9 bypass"},
     1,
     {"eq out: VL_ERR_FAILED"},
     {"Failed to find element SpEQBand13"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, Session, ::testing::ValuesIn(slot_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Bad input: a clear message, exit status 2, and the command does not run.
const session_case bad_input_cases[] = {
    {"unknown_command", {"frobnicate"}, 2, {}, {"unknown command 'frobnicate'"}},
    {"number_does_not_parse",
     {"-e", "init; amp out loud"},
     2,
     {"init emu: VL_OK"},
     {"amp: gain 'loud' is not a number"}},
    {"amp_out_of_range",
     {"-e", "init; amp out 7"},
     2,
     {},
     {"outside the port's range -57 to 6 dB"}},
    {"tone_frequency_out_of_range",
     {"-e", "init; tone on 30000 -20"},
     2,
     {},
     {"frequency 30000 Hz is outside the port's range 1 to 24000 Hz"}},
    {"tone_gain_out_of_range",
     {"-e", "init; tone on 1000 3"},
     2,
     {},
     {"outside the port's range -57 to 0 dB"}},
    {"mixer_gain_out_of_range",
     {"-e", "init; mixer out 0=5"},
     2,
     {},
     {"outside the port's range -144 to 0 dB"}},
    {"supp_freq_out_of_range",
     {"-e", "init; supp-freq 10 none"},
     2,
     {},
     {"outside the port's range 20 to 24000 Hz"}},
    {"bg_noise_out_of_range",
     {"-e", "init; bg-noise out 20"},
     2,
     {},
     {"outside the port's range -144 to 12 dB"}},
    {"slot_not_in_table",
     {"-e", "init; bg-noise in1 -40"},
     2,
     {},
     {"the table of port in1 has no set_bg_noise_ref"}},
    {"gain_on_port_without_device",
     {"gain", "none", "0"},
     2,
     {},
     {"the table of port none has no gain_ops"}},
    {"unknown_port", {"amp", "speaker", "0"}, 2, {}, {"unknown port 'speaker'"}},
    {"raw_coefficient_beyond_523",
     {"eq", "out", "comp", "0", "raw", "16", "0", "0", "0", "0"},
     2,
     {},
     {"coefficients must lie in [-16, 16)"}},
    {"design_beyond_nyquist",
     {"eq", "out", "comp", "0", "peak", "30000", "6"},
     2,
     {},
     {"frequency must lie"}},
    {"unknown_design",
     {"eq", "out", "comp", "0", "notch", "1000"},
     2,
     {},
     {"unknown design 'notch'"}},
    {"unknown_block", {"eq", "out", "bass", "0", "bypass"}, 2, {}, {"unknown block 'bass'"}},
    {"missing_argument", {"eq", "out", "comp"}, 2, {}, {"missing band"}},
    {"extra_argument", {"-e", "init-done now"}, 2, {}, {"unexpected argument 'now'"}},
    {"bad_switch_word", {"loopback", "maybe"}, 2, {}, {"'maybe' is not on or off"}},
    {"unknown_level_kind", {"levels", "out", "loudness"}, 2, {}, {"unknown kind 'loudness'"}},
    {"unterminated_quote", {"-e", "enhancement \"music"}, 2, {}, {"unterminated quote"}},
    {"bad_emulated_level",
     {"--level", "mic7=-20", "init"},
     2,
     {},
     {"signal must be mic0, mic1 or out"}},
    {"emulation_option_on_real_card",
     {"--card", "x", "--level", "mic0=-20", "init"},
     2,
     {},
     {"emulation options need the emulated codec"}},
    {"plugin_missing",
     {"--plugin", "/nonexistent/libvantrel_c7e.so.0", "init"},
     3,
     {},
     {"cannot load plug-in '/nonexistent/libvantrel_c7e.so.0'"}},
    {"emu_without_emulation",
     {"--card", "x", "emu", "writes"},
     2,
     {},
     {"the console is not emulating"}},
    {"emu_unknown_subcommand", {"emu", "bogus"}, 2, {}, {"unknown subcommand 'bogus'"}},
    {"help_for_unknown_command", {"help", "frobnicate"}, 2, {}, {"no command 'frobnicate'"}},
    {"script_missing", {"-f", "/nonexistent/script.c7e"}, 2, {}, {"cannot read script"}},
};

INSTANTIATE_TEST_SUITE_P(BadInput, Session, ::testing::ValuesIn(bad_input_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(Session, PeakingBandReadsBackAsItsGainFromTheCard)
{
    const console_run run =
        run_console({"-e", "init; eq out comp 0 peak 1000 6 1; response speaker 1000"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string label = "response speaker 1000 Hz: ";
    const auto at = run.out.find(label);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_NEAR(std::strtod(run.out.c_str() + at + label.size(), nullptr), 6.0, 0.1) << run.out;
}

TEST(Session, PlotWritesAWellFormedSvgOfEveryChain)
{
    const std::string svg = temp_path("eq.svg");
    const console_run run = run_console(
        {"-e", "init; eq out comp 0 peak 1000 6 1; eq in1 comp 2 highpass 200; plot " + svg});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plot: wrote " + svg + " (3 curves)"), std::string::npos) << run.out;
    const std::string text = read_file(svg);
    for (const char *label :
         {"Speaker EQ chain", "Microphone left EQ chain", "Microphone right EQ chain"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
}

TEST(Session, ScriptFileStopsAtTheFirstFailureUnlessKeepGoing)
{
    const std::string script = temp_path("session.c7e");
    write_file(script, "# a replayable session\n"
                       "init\n"
                       "\n"
                       "amp out 99   # out of range\n"
                       "tone on 440 -30\n");
    const console_run stopped = run_console({"-f", script});
    EXPECT_EQ(stopped.status, 2);
    EXPECT_NE(stopped.err.find("stopped at " + script + " line 4"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.out.find("tone:"), std::string::npos);

    const console_run kept = run_console({"-k", "-f", script});
    EXPECT_EQ(kept.status, 2);
    EXPECT_NE(kept.out.find("tone: VL_OK"), std::string::npos) << kept.out;
}

TEST(Session, ReadsCommandsFromStandardInputLineByLine)
{
    const console_run run =
        run_console({}, "init\ninit-done\n# comment\nlevels out headroom\nquit\ndump\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("init emu: VL_OK"), std::string::npos);
    EXPECT_NE(run.out.find("levels out: VL_OK"), std::string::npos);
    EXPECT_EQ(run.out.find("dump:"), std::string::npos) << "quit ends the session";
    EXPECT_EQ(run.out.find("c7ectl>"), std::string::npos) << "no prompt when not a terminal";
}

TEST(Session, HelpListsEveryCommand)
{
    const console_run run = run_console({"help"});
    EXPECT_EQ(run.status, 0);
    for (const char *command :
         {"init",      "init-done", "enhancement",  "eq",   "gain", "mute",     "amp",
          "mixer",     "loopback",  "mic-loopback", "tone", "vad",  "two-way",  "input-type",
          "supp-freq", "bg-noise",  "levels",       "dump", "free", "controls", "plot"})
        EXPECT_NE(run.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
}

TEST(Session, StateFileCarriesTheCardFromOneRunToTheNext)
{
    const std::string state = temp_path("card.state");
    const console_run first = run_console({"--state", state, "-e", "init; init-done; amp out -20"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const console_run second =
        run_console({"--state", state, "controls", "Headphone Playback Volume"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("Headphone Playback Volume [integer 2, 0..63] 37 37"),
              std::string::npos)
        << second.out;
}

TEST(Session, PromptsOnATerminalAndGoesOnAfterBadInput)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) not installed";
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    const std::string out = temp_path("tty.out");
    // script gives the console a pseudo-terminal as standard input.
    const std::string command = "printf 'init\\nbogus\\nlevels out headroom\\n' | script -qec '" +
                                std::string(C7ECTL_BINARY) + " --log-level err' /dev/null > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = read_file(out);
    EXPECT_NE(text.find("c7ectl> init emu: VL_OK"), std::string::npos) << text;
    EXPECT_NE(text.find("unknown command 'bogus'"), std::string::npos) << text;
    EXPECT_NE(text.find("c7ectl> levels out: VL_OK"), std::string::npos) << text;
}

TEST(Session, DemoScriptsRunCleanly)
{
    const std::string demo = std::string(VC7E_SOURCE_DIR) + "/tools/demo/";
    const std::string svg = temp_path("demo.svg");
    const console_run run =
        run_console({"--level", "mic0=-24", "--level", "mic1=-30", "--level", "out=-12", "-f",
                     demo + "startup.c7e", "-e", "config " + shipped_config, "-f",
                     demo + "session.c7e", "-e", "plot " + svg + "; free"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("VL_ERR"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("enhancement music: VL_OK"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("plot: wrote " + svg), std::string::npos) << run.out;
}
