// SPDX-License-Identifier: MIT
// The console on the emulated codec (or on the kernel card VC7E_TEST_CARD): every command through the plug-in's slots, checked by
// exit status, printed results, the library's log lines on stderr and the card's cells.
#include <gtest/gtest.h>

#include <sstream>

#include <jansson.h>

#include <cctype>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console_runner.h"

namespace {

// Runs the console as a user would, with arguments, script files, piped input or a
// pseudo-terminal, and judges it by exit status and by text searched for on stdout and stderr. Two
// tables of cases feed one parameterised test, where a row is a single run; behaviour that takes
// several runs, files or key strokes has a test of its own further down. State passes between runs
// only through files named on the command line or in the environment, so those tests depend on the
// order of their runs. Tests that change ALSA_CONFIG_PATH put it back before they check anything.
// Tests tied to the emulated codec skip themselves when a kernel card is in use.
const std::string shipped_config = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";

// One row of the tables: a single console run and what it must leave behind. The rows are
// aggregates filled by position, so a new field in the middle would shift the values of the rows
// after it.
struct session_case {
    // Becomes the last part of the test's name, so it has to be unique within its table and made
    // of letters, digits and underscores, as GoogleTest demands of parameter names.
    const char *name;
    // The console's arguments, one word per element. A chain such as "init; amp out 0" is one
    // element after "-e"; the console splits it, no shell does.
    std::vector<std::string> args;
    // The expected exit status. In these rows 1 goes with a request the library refused, 2 with
    // input the console refused and 3 with a card or plug-in that could not be reached; with -k
    // the worst one of the run counts.
    int status;
    // Pieces of text that must occur on stdout. They are searched for one by one, so their order
    // here proves nothing about the order of the output, and an empty list checks nothing.
    std::vector<std::string> out_has;
    // The same for stderr. An empty list does not demand a silent stderr; it only leaves it
    // unchecked.
    std::vector<std::string> err_has;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failing parameter.
// Without it the struct would be shown as raw bytes, since it has no stream operator.
void PrintTo(const session_case &c, std::ostream *os)
{
    *os << c.name;
}

// The suite needs no set-up of its own: a case starts from a new console run, so nothing has to be
// carried over or torn down between rows.
class Session : public ::testing::TestWithParam<session_case> {};

// The one body behind both tables. The row supplies the arguments and the expected results, so a
// new command normally needs a new row and no new code.
TEST_P(Session, RunsOnTheEmulatedCodec)
{
    const session_case &c = GetParam();
    // needs_emulator gives the reason as text, and an empty text means the row can run on a kernel
    // card as well. The question is only asked when a kernel card is in use.
    if (kernel_card() != nullptr && !needs_emulator(c.args).empty())
        GTEST_SKIP() << "on a kernel card: needs " << needs_emulator(c.args);
    const console_run run = run_console(c.args);
    // Both streams are added to the message, because a wrong status alone seldom tells which
    // command of a chain failed. The checks here are EXPECTs, so one run reports its wrong status
    // and its absent texts together.
    EXPECT_EQ(run.status, c.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    // The expected text goes through on_card before the search, and the same converted text is
    // printed on failure, so the message shows exactly what was looked for.
    for (const auto &text : c.out_has)
        EXPECT_NE(run.out.find(on_card(text)), std::string::npos)
            << "missing on stdout: " << on_card(text) << "\nstdout:\n"
            << run.out;
    for (const auto &text : c.err_has)
        EXPECT_NE(run.err.find(on_card(text)), std::string::npos)
            << "missing on stderr: " << on_card(text) << "\nstderr:\n"
            << run.err;
}

// Each case is one console run; "-e" takes ';'-separated commands.
const session_case slot_cases[] = {
    {"init",
     {"init"},
     0,
     {"init emu: VL_OK"},
     {"c7e[info]: Initializing library c7e, version C7E00D"}},
    {"init_twice",
     {"-k", "-e", "init; init; status"},
     1,
     {"init emu: VL_OK", "init emu: VL_ERR_NOT_SUPPORTED", "library: loaded, init answered VL_OK",
      "DSP processing: enabled"},
     {"Calling init when already loaded!"}},
    {"guarded_slot_before_init", {"amp", "out", "0"}, 1, {"amp out: VL_ERR_NOT_READY"}, {}},
    {"version_mismatch",
     {"--version-word", "0xC7E00E", "-k", "-e", "init; eq out comp 0 bypass; gain out -6"},
     1,
     {"init emu: VL_OK",
      "init emu: DSP processing disabled: version C7E00E, expected C7E00D",
      "eq out: VL_ERR_NOT_READY", "gain out: VL_OK"},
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
     {"config " + shipped_config + ": re-hosting the library",
      "config " + shipped_config + ": the library now uses: " + shipped_config + ": used",
      "enhancement music: VL_OK"},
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
    {"readme_first_example_on_a_fresh_checkout",
     {"-e", "init; init-done; enhancement music; tone on 1000 -20; levels out; dump"},
     0,
     {"enhancement music: VL_OK", "levels out: VL_OK", "dump: VL_OK"},
     {}},
    {"status_after_init",
     {"-e", "init; init-done; enhancement music; status"},
     0,
     {"version word: C7E00D read, C7E00D expected", "library: loaded, init answered VL_OK",
      "DSP processing: enabled", "enhancement: music", "init-done: signalled"},
     {}},
    {"status_before_init",
     {"status"},
     0,
     {"library: not initialised", "init-done: not signalled (amplifiers held muted)"},
     {}},
    {"status_after_a_version_mismatch",
     {"--version-word", "0xC7E00E", "-k", "-e", "init; init-done; status"},
     1,
     {"version word: C7E00E read, C7E00D expected", "DSP processing: disabled",
      "init-done: not signalled"},
     {}},
    {"init_on_an_unreachable_card",
     {"--card", "nosuchcard", "init"},
     3,
     {"init nosuchcard: card unreachable: hw:nosuchcard: no such card"},
     {}},
    // One control read and written raw, as amixer's cget and cset do, names in any case.
    {"controls_filter_ignores_case",
     {"controls", "speq"},
     0,
     {"SpEQBand1 [bytes 20]", "SpEQDBand1 [bytes 20]", "controls: 15 of"},
     {}},
    {"controls_get_one_by_name_in_any_case",
     {"controls", "get", "capture MUX"},
     0,
     {"Capture Mux [enumerated 2 items: Decimator | DSP] Decimator"},
     {}},
    {"controls_set_every_type",
     {"-e", "controls set 'headphone playback volume' 40,41; controls set \"Headphone Playback "
            "Volume\" 12; controls set 'Lineout Playback Switch' off on; controls set 'Capture "
            "Mux' dsp; controls get 'Headphone Playback Volume'"},
     0,
     {"Headphone Playback Volume [integer 2, 0..63] 40 41",
      "Headphone Playback Volume [integer 2, 0..63] 12 12", "Lineout Playback Switch [boolean 2] "
      "off on", "Capture Mux [enumerated 2 items: Decimator | DSP] DSP"},
     {}},
    // Values as integrators write them: the word shown before it goes, then what the card holds.
    {"controls_set_words_in_their_units",
     {"-e", "controls set Gain1940AlgNS6 -6dB; controls set DCInpAlg5 10ms; controls set "
            "name='Headphone Playback Volume' 50%; controls set iface=MIXER,name='Headphone "
            "Playback Volume' 3dB+; controls get name=\"Capture Mux\""},
     0,
     {"controls set Gain1940AlgNS6: writing 5.23 0.501187 (00 40 26 E7)",
      "Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)",
      "DCInpAlg5 [bytes 4] 28.0 480 (0x1E0) (10.00 ms)",
      "Headphone Playback Volume [integer 2, 0..63] 32 32",
      "Headphone Playback Volume [integer 2, 0..63] 35 35", "Capture Mux [enumerated"},
     {}},
    {"controls_set_refuses_what_a_word_cannot_hold",
     {"-k", "-e", "controls set Gain1940AlgNS6 99; controls set Gain1940AlgNS6 5ms; controls get "
                  "Gain1940AlgNS6"},
     2,
     {"Gain1940AlgNS6 [bytes 4] 5.23 1.000000 (0.00 dB)"},
     {"'99' is 99, which no 5.23 word holds", "'5ms' is not a 5.23 number or a value in dB"}},
    // The version cell written as bytes: the library then sees another DSP program.
    {"controls_set_bytes_then_init",
     {"-k", "-e", "controls set DCInpAlg1 0x00,0xC7,0xE0,0x0E; init"},
     1,
     {"(version C7E00E)", "init emu: DSP processing disabled: version C7E00E, expected C7E00D"},
     {}},
    {"controls_set_traced_and_noted",
     {"--trace", "-e", "init; controls set 'Capture Mux' Decimator"},
     0,
     {"trace: 1 cells changed on hw:emu", "  Capture Mux: DSP -> Decimator",
      "controls set: note: the library's write cache still holds what it wrote itself"},
     {}},
    // A card as amixer names it: its id, its control device.
    {"init_on_an_unreachable_card_named_as_a_device",
     {"--card", "hw:nosuchcard", "init"},
     3,
     {"init nosuchcard: card unreachable: hw:nosuchcard: no such card"},
     {}},
    {"init_on_an_unreachable_card_named_with_D",
     {"-D", "hw:CARD=nosuchcard", "init"},
     3,
     {"init nosuchcard: card unreachable: hw:nosuchcard: no such card"},
     {}},
    {"init_argument_named_as_a_device",
     {"-k", "-e", "init hw:nosuchcard; status"},
     3,
     {"init nosuchcard: card unreachable: hw:nosuchcard"},
     {}},
    {"init_again_after_an_unreachable_card",
     {"-k", "-e", "emu unplug; init; status; emu replug; init; enhancement music; status"},
     3,
     {"init emu: card unreachable", "library: not loaded", "configuration: (not loaded yet)",
      "init emu: VL_OK", "enhancement music: VL_OK", "library: loaded, init answered VL_OK"},
     {}},
    {"init_on_a_program_without_a_version_cell",
     {"--remove-cell", "DCInpAlg1", "init"},
     1,
     {"DSP processing disabled: hw:emu has no version cell DCInpAlg1"},
     {}},
    {"check_the_shipped_configuration",
     {"check", shipped_config},
     0,
     {"check " + shipped_config + ": 0 errors, 0 warnings", "enhancement \"music\"",
      "pass filter: high-pass at 90 Hz"},
     {}},
    {"check_prints_the_merged_result",
     {"check", "--print", shipped_config, shipped_config},
     0,
     {"\"clipSetting\": 1.5", "\"name\": \"night\""},
     {}},
    {"check_a_missing_file", {"check", "/nonexistent/c7e.json"}, 2, {"no such file"}, {}},
    {"config_of_a_missing_file_is_refused",
     {"-e", "init; config /nonexistent/c7e.json"},
     2,
     {"config /nonexistent/c7e.json: not loaded"},
     {}},
    {"trace_prints_the_changed_cells",
     {"--trace", "-e", "init; gain out -6"},
     0,
     {"trace: 1 cells changed on hw:emu", "Gain1940AlgNS6: 0.00 dB -> -6.00 dB"},
     {}},
    {"version", {"--version"}, 0, {"c7ectl ", "DSP program version C7E00D"}, {}},
    {"library_log_lines_carry_their_severity",
     {"-e", "init; init"},
     1,
     {},
     {"c7e[warning]: Calling init when already loaded!", "c7e[info]: Initializing library"}},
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
      "write DAC Playback Mux = 1 (DSP)",
      // the count is of the writes listed since the last listing (amp waits for init-done)
      "00 00 00 00\nemu writes: 4\n"},
     {}},
    {"emu_subcommands_and_unplugged_card",
     {"-k", "-e",
      "emu level mic0=-10; emu headroom 2; init; levels in0 flat raw; levels out headroom; "
      "emu unplug; eq out comp 0 peak 1000 3; controls; emu replug; eq out comp 0 peak 1000 3"},
     3, // with -k the worst status: the unreachable card's, after the failed write's 1
     {"channel 0: -10.00 dB", "headroom: -6.00 dB", "eq out: VL_ERR_FAILED",
      "controls: cannot read hw:emu: ALSA error -19", "emu replug: done", "eq out: VL_OK"},
     {"Failed to write to ALSA control 'SpEQDBand1' after re-init"}},
    {"emu_locked_cell",
     {"-e", "init; emu lock NxNMixer1940Alg1_00_00 on; mixer out 0=0"},
     1,
     {"emu lock NxNMixer1940Alg1_00_00: on", "mixer out: VL_ERR_FAILED"},
     {"Failed to write to ALSA control 'NxNMixer1940Alg1_00_00' after re-init"}},
    {"emu_read_only_cell_and_unlocked_again",
     {"-k", "-e",
      "init; emu read-only NxNMixer1940Alg1_00_00 on; mixer out 0=0; "
      "emu read-only NxNMixer1940Alg1_00_00 off; emu lock NxNMixer1940Alg1_00_00 off; "
      "mixer out 0=-6; emu lock NoSuchCell on"},
     1,
     {"emu read-only NxNMixer1940Alg1_00_00: on", "mixer out: VL_ERR_FAILED",
      "emu lock NxNMixer1940Alg1_00_00: off", "mixer out: VL_OK"},
     {"Failed to write to ALSA control 'NxNMixer1940Alg1_00_00' after re-init",
      "cannot change 'NoSuchCell'"}},
    {"emulated_program_without_a_cell",
     {"--remove-cell", "SpEQBand13", "-e", "init; eq out aux 9 bypass"},
     1,
     {"eq out: VL_ERR_FAILED"},
     {"Failed to find element SpEQBand13"}},
};

// The name function replaces GoogleTest's running number by the row's name. Some expected numbers
// in the table can be derived: the amplifier's range -57 to 6 dB lies on steps 0 to 63, so -10 dB
// gives 47 and 6 dB gives 63; -6 dB is a factor of 10^(-6/20) = 0.501187; the tone's increment for
// 1000 Hz is 1000/24000 = 0.041667; half of 0..63 is 31.5 and is shown as 32, and 3dB+ from there
// gives 35.
INSTANTIATE_TEST_SUITE_P(Commands, Session, ::testing::ValuesIn(slot_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Bad input: a clear message, exit status 2, and the command does not run.
const session_case bad_input_cases[] = {
    {"unknown_command", {"frobnicate"}, 2, {}, {"c7ectl: error: unknown command 'frobnicate'"}},
    {"unknown_option",
     {"--frobnicate"},
     2,
     {},
     {"c7ectl: error: unknown option '--frobnicate'", "Usage: c7ectl [OPTIONS]"}},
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
    {"mixer_input_beyond_the_table",
     {"-e", "init; mixer out 5=0"},
     2,
     {},
     {"mixer input 5 is outside the 2 inputs of port out (0 to 1)"}},
    {"eq_band_beyond_the_table",
     {"-e", "init; eq out comp 99 bypass"},
     2,
     {},
     {"band 99 is outside the 5 bands (0 to 4) of block 0 (comp) on port out"}},
    {"eq_aux_band_beyond_the_table",
     {"-e", "init; eq out aux 10 bypass"},
     2,
     {},
     {"band 10 is outside the 10 bands (0 to 9) of block 1 (aux) on port out"}},
    {"eq_crossover_absent",
     {"-e", "init; eq out0 crossover 0 bypass"},
     2,
     {},
     {"this variant has no crossover"}},
    {"eq_bank_beyond_the_table",
     {"-e", "init; eq out dynamic:3 0 bypass"},
     2,
     {},
     {"bank 3 is outside the 3 banks"}},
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
    // Every refused value leaves the control as it was: the last read shows the first write.
    {"controls_set_refuses_bad_values_and_writes_nothing",
     {"-k", "-e",
      "controls set 'Headphone Playback Volume' 20; controls set 'Headphone Playback Volume' "
      "20,64; controls set 'Headphone Playback Volume' 1,2,3; controls set DCInpAlg1 1 2; "
      "controls set DCInpAlg1 0x100,0,0,0; controls set 'Capture Mux' ADC; controls set "
      "'Lineout Playback Switch' maybe; controls set 'Capture Mux'; controls get NoSuchCell; "
      "controls get 'Headphone Playback Volume'"},
     2,
     {"Headphone Playback Volume [integer 2, 0..63] 20 20"},
     {"'64' is not an integer in 0..63", "takes 2 values, not 3", "takes 4 bytes or 1 value, not 2",
      "'0x100' is not a byte", "'ADC' is not one of the items 'Decimator', 'DSP'",
      "'maybe' is not on/off", "set Capture Mux needs a value",
      "no control 'NoSuchCell' on hw:emu"}},
    {"controls_get_from_the_command_line_words",
     {"controls", "get", "Headphone Playback Volume"},
     0,
     {"Headphone Playback Volume [integer 2, 0..63]"},
     {}},
    // A command-line word with a single quote in it stays one word.
    {"controls_get_a_word_with_an_apostrophe",
     {"controls", "get", "it's"},
     2,
     {},
     {"no control 'it's' on hw:emu"}},
    {"card_that_is_no_control_device",
     {"-c", "plughw:0", "init"},
     2,
     {},
     {"--card: 'plughw:0' is not a card's control device"}},
    {"card_without_a_name", {"--card", "hw:", "init"}, 2, {}, {"--card: no card in 'hw:'"}},
    // Messages as the manual gives them: the status of an unreachable card, a documented log
    // level, a refused enhancement with the names there are.
    {"status_of_an_unreachable_card",
     {"-k", "-e", "emu unplug; status"},
     3,
     {"card: hw:emu (emulated), unreachable: ALSA error -19", "library: not initialised"},
     {}},
    {"log_level_outside_the_documented_set", {"--log-level", "debug", "init"}, 2, {},
     {"log level 'debug' is not err, warning or info"}},
    {"enhancement_not_found_names_those_there_are",
     {"-e", "init; enhancement 'late night'"},
     1,
     {"enhancement late night: VL_ERR_NOT_FOUND",
      "enhancement late night: the configuration in force has \"flat\", \"music\", "
      "\"speech\", \"night\""},
     {}},
    {"init_argument_that_is_no_control_device",
     {"init", "default:0"},
     2,
     {},
     {"'default:0' is not a card's control device"}},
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
    // The plug-in is loaded for the first command that calls it: a request on the card alone
    // answers without it, as amixer's would, and the library's command then fails to reach it.
    {"plugin_missing_for_a_card_request",
     {"--plugin", "/nonexistent/libvantrel_c7e.so.0", "-k", "-e",
      "controls get Gain1940AlgNS6; controls sget Headphone; init"},
     3,
     {"Gain1940AlgNS6 [bytes 4] 5.23 1.000000 (0.00 dB)", "Simple mixer control 'Headphone',0"},
     {"cannot load plug-in '/nonexistent/libvantrel_c7e.so.0'"}},
    {"emu_without_emulation",
     {"--card", "x", "emu", "writes"},
     2,
     {},
     {"the console is not emulating"}},
    {"emu_unknown_subcommand", {"emu", "bogus"}, 2, {}, {"unknown subcommand 'bogus'"}},
    {"emu_fail_writes_count_not_whole", {"emu", "fail-writes", "SpEQBand1", "1.5"}, 2, {},
     {"count must be a whole number from 1 to 1000000"}},
    {"emu_fail_writes_count_zero", {"emu", "fail-writes", "SpEQBand1", "0"}, 2, {},
     {"count must be a whole number from 1 to 1000000"}},
    {"help_for_unknown_command", {"help", "frobnicate"}, 2, {}, {"no command 'frobnicate'"}},
    {"script_missing", {"-f", "/nonexistent/script.c7e"}, 2, {}, {"-f: cannot read '/nonexistent/script.c7e': No such file or directory"}},
};

// The prefix BadInput keeps these tests apart from the Commands ones, so the two tables may use
// the same row name. A few rows expect a status other than 2: one is a valid read that guards the
// quoting of command-line words, others show what is said when the library refuses a name or when
// the card or the plug-in cannot be reached.
INSTANTIATE_TEST_SUITE_P(BadInput, Session, ::testing::ValuesIn(bad_input_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// alsa-lib's own configuration, as on a board: an index and an id with no card behind them
// are one cause, said once alike (alsa-lib answers -ENOENT for the one, -ENODEV for the other);
// with the emulator's configuration in the environment, the console says what it hides.
TEST(Session, AnAbsentCardIsUnreachableByOneCause)
{
    // getenv returns a pointer into the environment, which the calls below change, so the value is
    // copied before the first unsetenv. A variable that is not set is remembered as an empty
    // string.
    const char *config = std::getenv("ALSA_CONFIG_PATH");
    const std::string saved = config != nullptr ? config : "";
    unsetenv("ALSA_CONFIG_PATH");
    // The first two runs go without ALSA_CONFIG_PATH, the third with it. The order matters: the
    // variable is changed between the runs, and a run must start under the setting it is meant to
    // test.
    const console_run by_index = run_console({"-c", "31", "init"});
    const console_run by_id = run_console({"-c", "nosuchcard", "init"});
    setenv("ALSA_CONFIG_PATH", VC7E_EMU_ALSA_CONF, 1);
    const console_run hidden = run_console({"--card", "nosuchcard", "init"});
    // The environment belongs to the whole test process, so it is restored here, ahead of the
    // checks, and later tests find it as it was. An empty saved value means there was nothing to
    // put back, and the variable is removed again.
    if (!saved.empty())
        setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
    EXPECT_EQ(by_index.status, 3) << by_index.out << by_index.err;
    // The newline straight after "no such card" is part of the check: without ALSA_CONFIG_PATH the
    // message has to end there, while the third run carries on with a remark in brackets.
    EXPECT_NE(by_index.out.find("init 31: card unreachable: hw:31: no such card\n"),
              std::string::npos)
        << by_index.out;
    // A card that cannot be opened must not be reported as a card whose DSP program has no version
    // cell, which is a different failure with status 1.
    EXPECT_EQ(by_index.out.find("version cell"), std::string::npos) << by_index.out;
    EXPECT_EQ(by_id.status, 3) << by_id.out << by_id.err;
    EXPECT_NE(by_id.out.find("init nosuchcard: card unreachable: hw:nosuchcard: no such card\n"),
              std::string::npos)
        << by_id.out;
    EXPECT_EQ(hidden.status, 3) << hidden.out << hidden.err;
    // The remark has to name the very file the variable points to, so that the reader can see
    // which configuration hides the real cards.
    EXPECT_NE(hidden.out.find(std::string("no such card (ALSA_CONFIG_PATH is set to ") +
                              VC7E_EMU_ALSA_CONF),
              std::string::npos)
        << hidden.out;
}

// One line per failure: a value the command cannot take says so without the usage, which
// only words missing or left over bring; a card that does not open is said once, the
// library's and alsa-lib's lines on it behind --log-level info.
TEST(Session, OneClearLinePerFailure)
{
    const console_run value = run_console({"controls", "set", "Gain1940AlgNS6", "99"});
    EXPECT_EQ(value.status, 2);
    // The whole of stderr is compared, not searched, so a second line or an added usage text fails
    // the test. The limits follow from the 5.23 format: 32 bits with 23 of them after the point
    // reach from -16 to just under 16, and 99 lies outside.
    EXPECT_EQ(value.err, "c7ectl: error: controls: 'Gain1940AlgNS6': '99' is 99, which no 5.23 "
                         "word holds (-16 <= x < 16)\n");
    // The counterpart of the case above: here a word is absent, so the usage has to follow the
    // message.
    const console_run missing = run_console({"controls", "get"});
    EXPECT_NE(missing.err.find("missing control name (usage: controls "), std::string::npos)
        << missing.err;

    const console_run summed = run_console({"-c", "nosuchcard", "init"});
    EXPECT_EQ(summed.status, 3);
    // Nothing may reach stderr at the default log level. The failure itself is on stdout, together
    // with the remark that lines were left out and how to see them.
    EXPECT_EQ(summed.err, "") << summed.err;
    EXPECT_NE(summed.out.find("init nosuchcard: card unreachable: hw:nosuchcard: no such card"),
              std::string::npos)
        << summed.out;
    EXPECT_NE(summed.out.find("lines of the library and alsa-lib left out (--log-level info "
                              "shows them)"),
              std::string::npos)
        << summed.out;
    // The same failure with --log-level info: the library's own line now appears on stderr, and
    // the remark about lines left out must go, since none were held back.
    const console_run detailed = run_console({"--log-level", "info", "-c", "nosuchcard", "init"});
    EXPECT_EQ(detailed.status, 3);
    EXPECT_NE(detailed.err.find("c7e[err]: Failed to attach mixer to hw:nosuchcard"),
              std::string::npos)
        << detailed.err;
    EXPECT_EQ(detailed.out.find("left out"), std::string::npos) << detailed.out;
}

// A cell request costs what it touches: a run of them opens the card once and reads and
// writes only its cell (the emulator's access trace lists every device access).
TEST(Session, CellRequestsTouchOnlyTheirCell)
{
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: needs the emulator's access trace";
    // Two writes and a read of one cell in a single run. The second write returns the cell to 0
    // dB, so the value read at the end tells that both were carried out in order.
    const console_run run = run_console(
        {"--trace-access", "-e",
         "controls set Gain1940AlgNS6 -6dB; controls set Gain1940AlgNS6 0dB; controls get "
         "Gain1940AlgNS6"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Both counts are taken from the trace on stderr. Opens are counted across the run, and
    // accesses are counted only when they go to a cell other than the requested one.
    size_t opens = 0;
    size_t other_cells = 0;
    std::istringstream lines(run.err);
    // Other lines can share stderr with the trace, so only those with the trace's own prefix are
    // looked at.
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("emu: #"))
            continue;
        opens += line.find(" open 'emu'") != std::string::npos ? 1 : 0;
        // An open line names the card in quotes, not a cell; only reads and writes are therefore
        // compared with the cell's name, or the open itself would count as a foreign access.
        const bool cell_access = line.find(" read '") != std::string::npos ||
                                 line.find(" write '") != std::string::npos;
        // && binds tighter than ?:, and the assignment takes the whole expression, so 1 is added
        // just when the line is a cell access and names another cell.
        other_cells += cell_access && line.find("'Gain1940AlgNS6'") == std::string::npos ? 1 : 0;
    }
    // Exactly one open: a console that opened the card anew for each request would give three
    // here, and one that never traced an open would give none.
    EXPECT_EQ(opens, 1u) << run.err;
    EXPECT_EQ(other_cells, 0u) << run.err;
    EXPECT_NE(run.out.find("Gain1940AlgNS6 [bytes 4] 5.23 1.000000 (0.00 dB)"), std::string::npos)
        << run.out;
}

// A NUL byte cuts a line short for the word splitter: the line is refused, nothing of it runs.
TEST(Session, AScriptLineWithANulByteIsRefused)
{
    const std::string script = temp_path("nul.c7e");
    // The length has to be given: built from the literal alone, the string would end at the NUL
    // byte and the file would hold a harmless line. 46 counts the 42 characters up to the 5, the
    // NUL, the comma, the 9 and the newline.
    write_file(script, std::string("controls set 'Headphone Playback Volume' 5\0,9\n", 46));
    // -k lets the run go on to the "-e" command after the refused script line; without it the
    // session would stop there and the control would not be read. The status stays 2, because -k
    // keeps the worst one.
    const console_run run = run_console({"-k", "-f", script, "-e",
                                         "controls get 'Headphone Playback Volume'"});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("c7ectl: error: " + script + " line 1 holds a NUL byte"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Headphone Playback Volume [integer 2, 0..63] 5 9"), std::string::npos)
        << run.out;
}

// The emulated codec by every form of a card's name, and the names that are no one card.
TEST(Session, CardsAreNamedAsAmixerNamesThem)
{
    // A smaller row than session_case, with one text for each stream. An empty text is found at
    // position 0 of any output, so a row can leave a stream unchecked that way.
    struct naming {
        std::vector<std::string> args;
        int status;
        std::string out_has;
        std::string err_has;
    };
    // The forms accepted are the bare id, hw:ID and hw:CARD=ID. The refused ones fail for two
    // reasons: default and sysdefault do not say which card they mean, and hw:0,0 goes on to name
    // a device on the card, where a control device has only the card.
    const naming cases[] = {
        {{"-c", "emu", "init"}, 0, "init emu: VL_OK", ""},
        {{"-D", "hw:emu", "init"}, 0, "init emu: VL_OK", ""},
        {{"--card", "hw:CARD=emu", "init"}, 0, "init emu: VL_OK", ""},
        // Emulation options go with the emulated card however it is named.
        {{"-c", "emu", "--version-word", "0xC7E00E", "init"}, 1, "version C7E00E, expected", ""},
        {{"-c", "default", "init"}, 2, "", "--card: 'default' names whichever card"},
        {{"-D", "default", "init"}, 2, "", "--card: 'default' names whichever card"},
        {{"-c", "sysdefault", "init"}, 2, "", "--card: 'sysdefault' names whichever card"},
        {{"-D", "hw:0,0", "init"}, 2, "", "--card: 'hw:0,0' is not a card's control device"},
    };
    // Without ALSA_CONFIG_PATH, as on a machine where nobody set it: with it, alsa-lib's
    // configuration says what hw:emu is.
    const char *config = std::getenv("ALSA_CONFIG_PATH");
    const std::string saved = config != nullptr ? config : "";
    unsetenv("ALSA_CONFIG_PATH");
    // The results are collected first and checked after the environment is restored. runs[i]
    // belongs to cases[i], so nothing may be skipped in the loop that fills it.
    std::vector<console_run> runs;
    for (const auto &c : cases)
        runs.push_back(run_console(c.args));
    // No else branch is needed: the variable was removed above and simply stays so when there was
    // no value to restore.
    if (!saved.empty())
        setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const naming &c = cases[i];
        const console_run &run = runs[i];
        // The first two arguments name the row in a failure message; a row must therefore have at
        // least two.
        const std::string shown = c.args[0] + " " + c.args[1];
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << shown << "\n" << run.out;
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << shown << "\n" << run.err;
    }
}

// On a kernel card: its index names it as its id does, and the console calls it by the id.
TEST(Session, ACardIndexIsTheCardAlsaLibNamesSo)
{
    // The card's id comes from the test environment. Without one there is no kernel card whose
    // index could be looked up, so this test runs only where many others skip.
    const char *card = kernel_card();
    if (card == nullptr)
        GTEST_SKIP() << "needs a kernel card (VC7E_TEST_CARD)";
    // /proc/asound/ID is a link to cardN.
    char target[64] = {};
    const std::string link = std::string("/proc/asound/") + card;
    // readlink does not add a terminating NUL. The buffer starts as zeros and one byte is held
    // back from the call, so the text is terminated even if the link fills the rest.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // A failed readlink gives -1, and a link of four characters or fewer has no number after
    // "card"; both stop the test here, before the substr below.
    ASSERT_GT(n, 4) << link;
    // Drops the word "card" and keeps the digits, so "card2" gives "2".
    const std::string index = std::string(target).substr(4);
    // The first element spells out its type because the type of the braced list is deduced from
    // it; the two shorter ones are then converted to match. The three forms are the bare index,
    // hw: with the index and hw: with the id.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-c", index, "status"}, {"-D", "hw:" + index, "status"},
          {"--card", std::string("hw:") + card, "status"}}) {
        SCOPED_TRACE(args[1]);
        const console_run run = run_console(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // Whichever form was given, the status line has to show the id. The comma is part of the
        // text searched for, so an id that merely begins with the expected one does not pass.
        EXPECT_NE(run.out.find(std::string("card: hw:") + card + ", "), std::string::npos)
            << run.out;
    }
}

// Ties two commands together: eq writes a band to the card and response works out the gain from
// there. At its centre frequency a peaking filter has just its design gain, so a 6 dB band must
// read as 6 dB at 1000 Hz.
TEST(Session, PeakingBandReadsBackAsItsGainFromTheCard)
{
    const console_run run =
        run_console({"-e", "init; eq out comp 0 peak 1000 6 1; response speaker 1000"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string label = "response speaker 1000 Hz: ";
    // The position is asserted before it is used, because adding std::string::npos to the pointer
    // below would lead outside the buffer.
    const auto at = run.out.find(label);
    ASSERT_NE(at, std::string::npos) << run.out;
    // strtod accepts the leading plus sign and stops at the first character that is not part of
    // the number, so the rest of the line needs no cutting. The tolerance of 0.1 dB leaves room
    // for rounding in the coefficients and in the printed text.
    EXPECT_NEAR(std::strtod(run.out.c_str() + at + label.size(), nullptr), 6.0, 0.1) << run.out;
}

// Bands are set on the speaker and on one microphone only, yet three curves are expected: a chain
// that was not touched is drawn as well.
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
    // Only the last check needs xmllint, so the skip comes after the file's text has been checked.
    // A zero from system means that the shell found the tool.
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
                       "tone on 440 -30\n"
                       "gain out 'unterminated\n");
    const console_run stopped = run_console({"-f", script});
    EXPECT_EQ(stopped.status, 2);
    EXPECT_NE(stopped.err.find("stopped at " + script + " line 4"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.out.find("tone:"), std::string::npos);

    const console_run kept = run_console({"-k", "-f", script});
    EXPECT_EQ(kept.status, 2);
    EXPECT_NE(kept.out.find("tone: VL_OK"), std::string::npos) << kept.out;
    // Each failure passed over names its line, whatever its own message says.
    for (const char *line : {" line 4\n", " line 6\n"})
        EXPECT_NE(kept.err.find("went on past " + script + line), std::string::npos) << kept.err;
}

// With no arguments and no terminal the commands come from the pipe. Comments are passed over as
// in a script file, and quit ends the session before the dump that follows it.
TEST(Session, ReadsCommandsFromStandardInputLineByLine)
{
    const console_run run =
        run_console({}, "init\ninit-done\n# comment\nlevels out headroom\nquit\ndump\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(on_card("init emu: VL_OK")), std::string::npos);
    EXPECT_NE(run.out.find("levels out: VL_OK"), std::string::npos);
    // The dump after quit would print a line starting with its name, so its absence shows that the
    // rest of the input was not run.
    EXPECT_EQ(run.out.find("dump:"), std::string::npos) << "quit ends the session";
    EXPECT_EQ(run.out.find("c7ectl>"), std::string::npos) << "no prompt when not a terminal";
}

// The search asks for a line that starts with two blanks, the command and another blank. The last
// blank matters: without it "init" would be satisfied by "init-done", and a command dropped from
// the help could go unnoticed.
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
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the state file is the emulated codec's";
    // The file is the only link between the two runs. The second run gives no init, so the library
    // writes nothing there and the value it shows must come from the file.
    const std::string state = temp_path("card.state");
    const console_run first = run_console({"--state", state, "-e", "init; init-done; amp out -20"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const console_run second =
        run_console({"--state", state, "controls", "Headphone Playback Volume"});
    EXPECT_EQ(second.status, 0) << second.err;
    // The amplifier's -57 dB is step 0 and a step is 1 dB, so -20 dB is step -20 + 57 = 37 on both
    // channels. init-done has to come before the gain reaches the control, because the amplifiers
    // are held muted until then.
    EXPECT_NE(second.out.find("Headphone Playback Volume [integer 2, 0..63] 37 37"),
              std::string::npos)
        << second.out;
}

TEST(Session, PromptsOnATerminalAndGoesOnAfterBadInput)
{
    // The macro is a string that is empty in a native build. In a cross build the console would
    // run under an emulator, and the tests that drive a pseudo-terminal are left out.
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the prompt test runs on the emulated codec";
    // The history goes to a file of this test and HOME to a temporary path, so that a run neither
    // reads nor changes the files of the person who runs it.
    const std::string history = temp_path("prompt.history");
    pty_console c({"--log-level", "err"},
                  {"TERM=vt100", "C7ECTL_HISTORY=" + history, "HOME=" + temp_path("")});
    // ASSERT is used for the start and the prompts, because later steps make no sense without
    // them. Results of single commands are partly EXPECTs, so that the session can still be ended
    // in order.
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // Enter sends a carriage return on a terminal, hence \r and not \n. The next line is sent only
    // when the prompt is back, so that the input never runs ahead of the console.
    c.send("init\r");
    ASSERT_TRUE(c.expect("init emu: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("bogus\r");
    EXPECT_TRUE(c.expect("unknown command 'bogus'")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("levels out headroom\r");
    EXPECT_TRUE(c.expect("levels out: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("quit\r");
    // The session ends with 0 although one command was unknown: at the prompt a failure is shown
    // and the session goes on, where a script would stop with status 2.
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
}

// Ctrl-C during a ';' chain at the prompt gives up the rest of the chain: here it ends the
// monitor, and the command after it does not run.
TEST(Session, CtrlCGivesUpTheRestOfAChain)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the prompt test runs on the emulated codec";
    pty_console c({"--log-level", "err"}, {"TERM=vt100",
                                           "C7ECTL_HISTORY=" + temp_path("chain.history"),
                                           "HOME=" + temp_path("")});
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // The monitor would end by itself after five events. Nothing changes the card meanwhile, so
    // none arrive and only the Ctrl-C can end it; the two commands behind it would show whether
    // the chain went on.
    c.send("monitor --count 5; levels in; levels in\r");
    // The key must not be sent before this line is seen. An earlier Ctrl-C could reach the console
    // before the monitor listens and would then test something else.
    ASSERT_TRUE(c.expect("monitor: listening on hw:emu")) << c.transcript();
    // Byte 3 is what a terminal sends for Ctrl-C.
    c.send("\x03");
    EXPECT_TRUE(c.expect("monitor: 0 events")) << c.transcript();
    EXPECT_TRUE(c.expect("c7ectl: Ctrl-C: the rest of the line is not run")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // The colon tells a result from the echo: the typed line contains "levels in" twice, but
    // followed by a semicolon or the end of the line, so the transcript holds "levels in:" only if
    // the command ran.
    EXPECT_EQ(c.transcript().find("levels in:"), std::string::npos) << c.transcript();
    // The next line runs whole.
    c.send("init; levels in\r");
    EXPECT_TRUE(c.expect("init emu: VL_OK")) << c.transcript();
    EXPECT_TRUE(c.expect("levels in: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("quit\r");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
}

// Tab on a directory puts in its '/' and no blank, so that the next Tab goes on inside it.
TEST(Session, TabGoesOnIntoADirectory)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the prompt test runs on the emulated codec";
    // The tree is built for this test alone and has one entry per level, so each Tab has a single
    // possible completion and the result does not depend on what else lies in the directory.
    const std::string dir = temp_path("tab");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/states").c_str(), 0700), 0);
    write_file(dir + "/states/board.json", "{}\n");
    pty_console c({"--log-level", "err"}, {"TERM=vt100",
                                           "C7ECTL_HISTORY=" + temp_path("tab.history"),
                                           "HOME=" + temp_path("")});
    ASSERT_TRUE(c.started());
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // The name is left unfinished at "sta" and no Enter follows. What is awaited next is the full
    // directory with its slash, which can only come from the completion.
    c.send("check " + dir + "/sta\t");
    ASSERT_TRUE(c.expect(dir + "/states/")) << c.transcript();
    // The second Tab has to find the file inside the directory, and Enter runs the line. Had the
    // first one added a blank, this Tab would start a new argument and the check would not get the
    // file's path.
    c.send("\t\r");
    // The path followed by a colon and a blank belongs to the result of check; the edited line
    // shows the path without them.
    EXPECT_TRUE(c.expect("check " + dir + "/states/board.json: ")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("quit\r");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
}

// libedit at the prompt: completion of command and port names, the history (kept in a file for
// the next session) and editing within the line.
TEST(Session, PromptEditsCompletesAndRemembersLines)
{
    if (std::string(C7ECTL_EMULATOR) != "")
        GTEST_SKIP() << "cross build: the console runs under an emulator";
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the prompt test runs on the emulated codec";
    const std::string history = temp_path("editing.history");
    // Both sessions get the same environment, above all the same history file, which is what
    // carries the lines from the first to the second.
    const std::vector<std::string> env{"TERM=vt100", "C7ECTL_HISTORY=" + history,
                                       "HOME=" + temp_path("")};
    {
        // The inner block ends the first console's lifetime before the history file is read and
        // the second console starts. wait_exit inside it makes sure the process has finished with
        // the file.
        pty_console c({"--log-level", "err"}, env);
        ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
        c.send("init\r");
        ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
        // "lev" + Tab completes the command (the terminal shows it with cursor moves, so the
        // result tells).
        c.send("lev\tout headroom\r");
        // The line was typed as "lev", Tab, "out headroom" with no blank between. This result
        // therefore needs the completion to put in both the rest of the word and the blank after
        // it.
        ASSERT_TRUE(c.expect("levels out: VL_OK")) << c.transcript();
        ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
        // Ctrl-P recalls the last line.
        c.send("\x10\r");
        // The line recalled is the completed one, so the same result has to come a second time
        // although only Ctrl-P and Enter were sent.
        ASSERT_TRUE(c.expect("levels out: VL_OK")) << c.transcript();
        ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
        // Ctrl-A goes to the start of the line, where the missing letter goes in.
        c.send("tatus\x01s\r");
        // "tatus" is no command. Only with the s inserted at the start does the line read status
        // and print this text, so the result proves the cursor movement.
        ASSERT_TRUE(c.expect("DSP processing: enabled")) << c.transcript();
        ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
        c.send("quit\r");
        EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
    }
    // libedit's file encodes blanks ("levels\040out").
    EXPECT_NE(read_file(history).find("\nstatus\n"), std::string::npos) << read_file(history);
    // The next session starts with that history.
    pty_console next({"--log-level", "err"}, env);
    ASSERT_TRUE(next.expect("c7ectl> ")) << next.transcript();
    // With quit kept as the last line, the three steps back go over quit and status to "levels out
    // headroom". Nothing else is typed, so the command run next can only come from the file.
    next.send("\x10\x10\x10\r");
    // The new process has not run init, so the recalled command is refused as not ready. The
    // history brings back the text of a line, not the state the library had when it was first run.
    EXPECT_TRUE(next.expect("levels out: VL_ERR_NOT_READY")) << next.transcript();
    next.send("quit\r");
    EXPECT_EQ(next.wait_exit(), 0) << next.transcript();
}

// A running console and amixer in another process share the emulated card through --state:
// each sees the other's writes, and the console's next write does not undo amixer's. Every step
// waits for the console's prompt or for amixer to end.
TEST(Session, StateFileIsSharedBothWaysWithAmixer)
{
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the state file is the emulated codec's";
#if defined(VC7E_EMU_NO_AMIXER)
    GTEST_SKIP() << "an uninstrumented amixer cannot load this build's module";
#endif
    // The tool is looked for at run time, so a machine without alsa-utils skips this case and does
    // not fail it.
    if (std::system("command -v amixer >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "amixer (alsa-utils) not installed";
    const std::string state = temp_path("shared.card");
    // amixer waits on the card's lock while the console holds it: the bound (only a guard) makes
    // a lock never released fail this case in seconds, by name.
    const std::string amixer = "ALSA_CONFIG_PATH=" + std::string(VC7E_EMU_ALSA_CONF) +
                               " VANTREL_EMU_STATE=" + state + " timeout -s KILL 10 amixer -D hw:emu ";
    // Runs amixer to its end and returns what it printed, errors included. Its exit status is not
    // checked by itself; the callers look for the expected text and show the output if it is not
    // there.
    auto run_amixer = [&](const std::string &args) {
        const std::string out = temp_path("amixer.out");
        const int status = std::system((amixer + args + " > " + out + " 2>&1").c_str());
        // When timeout kills with SIGKILL, the shell ends with 128 + 9 = 137. That case adds a
        // line to the returned text, so that a stuck lock can be told from a wrong value in the
        // failure message.
        const bool killed = WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL;
        return read_file(out) + (killed ? "amixer " + args + ": did not end within 10 s\n" : "");
    };
    // The console stays open through the whole test while amixer comes and goes beside it. That is
    // the point of the case: two separate runs would not show whether a running console takes in
    // changes made from outside.
    pty_console c({"--state", state, "--log-level", "err"},
                  {"TERM=dumb", "C7ECTL_HISTORY=" + temp_path("shared.history")});
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    c.send("init; init-done; amp out -20\r");
    ASSERT_TRUE(c.expect("amp out: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    const std::string phones = run_amixer("cget name='Headphone Playback Volume'");
    // The console's write seen from amixer: -20 dB is step 37, as -57 dB is step 0. init-done
    // comes first in the line because the gain waits for it.
    ASSERT_NE(phones.find("values=37,37"), std::string::npos) << phones;

    // Now the other way round. The two channels get different values, so that a mix-up of channels
    // or a single value spread over both would show.
    run_amixer("cset name='Lineout Playback Volume' 10,11");
    c.send("controls \"Lineout Playback Volume\"\r");
    // The console was started before amixer's write, so it can only show 10 and 11 if it takes the
    // value from the shared state again and not from what it held before.
    EXPECT_TRUE(c.expect("Lineout Playback Volume [integer 2, 0..63] 10 11")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    // This writes a different cell on purpose. If the console stored its own older picture of the
    // card along with it, amixer's 10 and 11 would be lost, and the next check looks for just
    // that.
    c.send("gain out -6\r");
    ASSERT_TRUE(c.expect("gain out: VL_OK")) << c.transcript();
    ASSERT_TRUE(c.expect("c7ectl> ")) << c.transcript();
    EXPECT_NE(run_amixer("cget name='Lineout Playback Volume'").find("values=10,11"),
              std::string::npos)
        << "the console's write of another cell must not undo amixer's";
    // -6 dB is 0.501187, and times 2^23 that is 4204263, or 0x4026E7; amixer shows the word as
    // four bytes with the highest first.
    EXPECT_NE(run_amixer("cget name=Gain1940AlgNS6").find("values=0x00,0x40,0x26,0xe7"),
              std::string::npos)
        << run_amixer("cget name=Gain1940AlgNS6");
    c.send("quit\r");
    EXPECT_EQ(c.wait_exit(), 0) << c.transcript();
}

// The faults the configuration check exists for, each named with its key path.
TEST(Session, CheckNamesEachFaultWithItsKeyPath)
{
    // One file with three faults of different kinds: a number above its range, a negative time and
    // a string where an integer belongs. The check has to name them together in one run, not stop
    // at the first.
    const std::string bad = temp_path("bad.json");
    write_file(bad, R"({"limiter": {"enabled": true, "softClip": {"clipSetting": 99}},
        "vadParameters": {"hangTime": -5},
        "enhancements": [{"name": "loud", "lowCompression": {"compression": {"attack": "fast"}}}]})");
    const console_run run = run_console({"check", bad});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    // The key paths are part of the expected text, with an index for the list entry, so a message
    // that gives the fault but not its place fails. The range is printed as well, so a changed
    // bound has to be changed here too.
    for (const char *text :
         {"error: limiter.softClip.clipSetting: 99 is out of its range (above 0.0625 and below 16)",
          "error: vadParameters.hangTime: -5 ms is out of its range",
          "error: enhancements[0].lowCompression.compression.attack: must be an integer, not "
          "\"fast\""})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;

    const std::string syntax = temp_path("syntax.json");
    // The word true is cut short on the third line of the file, which is the line the message has
    // to give after the file's name.
    write_file(syntax, "{\n  \"limiter\": {\n    \"enabled\": tru\n  }\n}\n");
    // Here the file goes through the config command and not through check: a file that does not
    // parse must be refused there too, with status 2 and the words "not loaded".
    const console_run broken = run_console({"-e", "init; config " + syntax});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.out.find(syntax + ":3:"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("not loaded"), std::string::npos) << broken.out;

    // Warnings only: exit 1; an override that drops enhancements is one.
    const std::string loud = temp_path("loud.json");
    write_file(loud, R"({"enhancements": [{"name": "loud"}]})");
    // The override has its own list of enhancements. The list replaces the shipped one as a whole
    // and is not merged entry by entry, so the four shipped names are gone, and the warning names
    // them.
    const console_run replaced = run_console({"check", shipped_config, loud});
    EXPECT_EQ(replaced.status, 1) << replaced.out;
    EXPECT_NE(replaced.out.find("\"flat\", \"music\", \"speech\", \"night\" no longer exist"),
              std::string::npos)
        << replaced.out;
}

// The card's state kept like alsactl's: saved, compared (decoded) and written back.
// The library starts on the pair given, and status says what the library itself did with each
// file; a fresh checkout's init runs on the tree's file without the fallback warnings.
TEST(Session, TheLibraryStartsOnTheGivenPairAndStatusSaysWhatItDid)
{
    const std::string conf = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";
    const std::string broken = temp_path("broken-override.json");
    // The text ends in the middle of a word, so it cannot be parsed at all; this is a different
    // case from a file with values out of range.
    write_file(broken, "{\"limiter\": {\"enabled\": tr");
    const console_run run = run_console(
        {"--config", conf, "--config-override", broken, "-e", "init; init-done; status"});
    // A refused override does not fail the run: the library starts on the default file alone and
    // the commands succeed. That is why the texts below matter, as the status does not tell that
    // the override was left out.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("configuration: " + conf + ": used; override " + broken +
                           ": refused (JSON syntax at line 1, column"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the default file is in force alone"), std::string::npos) << run.out;
    // The library reports the refusal in its own log too, with the path of the file, so the reason
    // can be found without running status.
    EXPECT_NE(run.err.find("Failed to parse configuration '" + broken + "'"), std::string::npos)
        << run.err;

    // A file one byte over the bound: refused by the library, so an error of the check.
    std::string big = read_file(conf);
    // Blanks after the closing brace are legal JSON, so padding leaves the content valid and only
    // the size is at fault. 1024 * 1024 + 1 is 1048577, one more than the 1048576 bytes named in
    // the message.
    big.resize(1024 * 1024 + 1, ' ');
    const std::string over = temp_path("over-the-bound.json");
    write_file(over, big);
    const console_run refused = run_console({"check", over});
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("refused (larger than 1048576 bytes)"), std::string::npos)
        << refused.out;

    // No configuration is named here, so the console has to find the tree's own file. An
    // enhancement it knows must be accepted, and the log must not speak of a fallback or of a file
    // that failed to parse.
    const console_run fresh = run_console({"-e", "init; enhancement music"});
    EXPECT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    EXPECT_EQ(fresh.err.find("No configurations found"), std::string::npos) << fresh.err;
    EXPECT_EQ(fresh.err.find("Failed to parse"), std::string::npos) << fresh.err;
}

TEST(Session, ControlsSaveDiffAndRestoreTheCard)
{
    // The saved file is used four times in one run: written, compared after two changes, restored,
    // and compared again. It holds the card as it was after init, so the restore goes back to that
    // state and not to an empty card.
    const std::string saved = temp_path("card.json");
    const console_run run = run_console(
        {"-e", "init; controls --save " + saved +
                   "; eq out comp 0 peak 1000 6 1; gain out -6; controls --diff " + saved +
                   "; controls --restore " + saved + "; controls --diff " + saved +
                   "; controls SpEQDBand1; controls Gain1940AlgNS6"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // "HEAD<count>TAIL" with any count: a kernel card also carries its own PCM controls, so the
    // totals are the card's.
    const auto counted = [&](const std::string &head, const std::string &tail) {
        // The head can occur more than once, as the diff is run twice with different results. A
        // place where the digits or the tail do not fit is passed over, and the search goes on one
        // character later.
        for (size_t at = run.out.find(head); at != std::string::npos;
             at = run.out.find(head, at + 1)) {
            size_t end = at + head.size();
            // The cast is needed because isdigit has undefined behaviour for a negative value,
            // which a plain char can hold.
            while (end < run.out.size() && std::isdigit(static_cast<unsigned char>(run.out[end])))
                ++end;
            // At least one digit is required, so a message with its count left out does not pass.
            // The comparison starts right after the digits, where the tail has to follow without a
            // gap.
            if (end > at + head.size() && run.out.compare(end, tail.size(), tail) == 0)
                return true;
        }
        return false;
    };
    const std::string card =
        kernel_card() != nullptr ? std::string("hw:") + kernel_card() : std::string("hw:emu");
    EXPECT_TRUE(counted("controls --save: ", " controls of " + card + " saved to " + saved))
        << run.out;
    // The diff reads before -> after: the file, then the card; the restore what it changes.
    const std::string diffed = "controls --diff: " + saved + " -> " + card + "\n" +
                               "  Gain1940AlgNS6: 0.00 dB -> -6.00 dB\n" +
                               "  SpEQDBand1: bypass -> peaking 1000 Hz +6.00 dB Q 1.00\n";
    // The heading and both lines are searched for as one text, so nothing may stand between them.
    // This also fixes the order of the cells and shows that the two changes are the first things
    // listed.
    EXPECT_NE(run.out.find(diffed), std::string::npos) << run.out;
    // The restore prints its changes in the other direction, from the card's value to the file's,
    // so the same two cells appear with before and after exchanged.
    EXPECT_NE(run.out.find("  SpEQDBand1: peaking 1000 Hz +6.00 dB Q 1.00 -> bypass"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  Gain1940AlgNS6: -6.00 dB -> 0.00 dB"), std::string::npos);
    EXPECT_TRUE(counted("controls --diff: 2 of ", " controls differ")) << run.out;
    EXPECT_NE(run.out.find("controls --restore: 2 controls written"), std::string::npos);
    // After the restore the card must equal the file again. A count of 0 covers the cells that
    // were never changed as well, which the line above about two written controls does not.
    EXPECT_TRUE(counted("controls --diff: 0 of ", " controls differ")) << run.out;
    // A restored band is a bypass, and a bypass has b0 = 1; the decoded word in the listing
    // confirms what the diff said.
    EXPECT_NE(run.out.find("SpEQDBand1 [bytes 20] biquad b0=1.000000"), std::string::npos);

    // A file that does not fit the card writes nothing.
    std::string other = read_file(saved);
    const auto at = other.find("\"SpEQDBand1\"");
    ASSERT_NE(at, std::string::npos);
    // Renames a cell inside the saved file. The quotes are searched for as well, so only the full
    // name matches; with them it is 12 characters long and is replaced by a name of the same
    // length that the card does not have.
    other.replace(at, 12, "\"SpEQDBandX\"");
    const std::string foreign = temp_path("foreign.json");
    write_file(foreign, other);
    const console_run refused =
        run_console({"-e", "init; gain out -6; controls --restore " + foreign +
                               "; controls Gain1940AlgNS6"});
    // Status 2 and the words "nothing written" together: a file with one unknown cell is refused
    // as a whole, even though its other cells would fit.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("nothing written"), std::string::npos) << refused.out;
}

// Every --json output parses as JSON and holds what the text says.
TEST(Session, JsonOutputsParse)
{
    // A row pairs a command with one key that its top-level object must have. The key is only a
    // sign that the right document came out; its value is not looked at.
    const struct {
        std::string command;
        std::string key;
    } cases[] = {
        {"controls --json DCInpAlg1", "controls"},
        {"levels --json in flat raw", "levelsDb"},
        {"table --json out", "slots"},
        {"response --json speaker 1000", "points"},
        {"status --json", "dspEnabled"},
        {"check --json " + shipped_config, "findings"},
    };
    for (const auto &c : cases) {
        // init is given as a command of its own ahead of the one under test, for it prints a line
        // first. The log level keeps stderr quiet.
        const console_run run = run_console({"--log-level", "err", "-e", "init", "-e", c.command});
        ASSERT_EQ(run.status, 0) << c.command << "\n" << run.out << run.err;
        // The document starts at the first line that opens with a brace. Searching for the newline
        // as well skips braces inside earlier lines, and the line printed by init makes sure that
        // there is one before it.
        const auto start = run.out.find("\n{");
        ASSERT_NE(start, std::string::npos) << run.out;
        json_error_t error{};
        // The + 1 steps over the newline that was found. With flags 0 jansson rejects anything but
        // white space after the document, so the rest of stdout must be this one object and no
        // text may follow it.
        json_t *root = json_loads(run.out.c_str() + start + 1, 0, &error);
        ASSERT_NE(root, nullptr) << c.command << ": " << error.text << "\n" << run.out;
        // json_object_get returns a borrowed reference, and NULL if the root is no object or lacks
        // the key. Only the root is released afterwards.
        EXPECT_NE(json_object_get(root, c.key.c_str()), nullptr) << c.command;
        json_decref(root);
    }
}

TEST(Session, DemoScriptsRunCleanly)
{
    if (kernel_card() != nullptr)
        GTEST_SKIP() << "on a kernel card: the demo sets emulated signal levels (the VM's "
                        "differential run replays it on both cards)";
    const std::string demo = std::string(VC7E_SOURCE_DIR) + "/tools/demo/";
    const std::string svg = temp_path("demo.svg");
    // As scripts/demo.sh runs them: each command echoed, the comments saying why, and the
    // writes under the command that made them.
    const console_run run = run_console(
        {"--echo", "--writes", "--level", "mic0=-24", "--level", "mic1=-30", "--level", "out=-12",
         "-f", demo + "startup.c7e", "-f", demo + "session.c7e", "-e", "plot " + svg + "; free"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // A status of 0 is not enough for a demo that people read: no error name may show up in the
    // text either.
    EXPECT_EQ(run.out.find("VL_ERR"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("enhancement music: VL_OK"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("plot: wrote " + svg), std::string::npos) << run.out;
    // Looks for the parts one after the other, each from the end of the one before, so a part
    // found only earlier in the output does not count. This is what checks the sequence of echo,
    // result and writes, which separate searches cannot.
    const auto in_order = [&](const std::vector<std::string> &parts) {
        size_t at = 0;
        for (const auto &part : parts) {
            at = run.out.find(part, at);
            if (at == std::string::npos)
                return false;
            at += part.size();
        }
        return true;
    };
    // The two writes must fall under different commands: the headphone switch goes off under init
    // and on only under init-done. If the outputs were opened too early, the second write would
    // stand before the echoed "> init-done" and the order would break.
    EXPECT_TRUE(in_order({"mutes the\n# codec's outputs", "> init\n", "init emu: VL_OK",
                          "  write Headphone Playback Switch = 0 0", "> init-done\n",
                          "  write Headphone Playback Switch = 1 1"}))
        << run.out;
    EXPECT_TRUE(in_order({"> gain out -6\n", "gain out: VL_OK (success)\n",
                          "  write Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)"}))
        << run.out;
    // The tone is set to -20 dB, but the level shown is that of its mean square. For a sine this
    // is half the square of the peak, 10 log10(1/2) = -3.01 dB, so the reading is -23.01 dB.
    EXPECT_TRUE(in_order({"a sine's mean square", "> tone on 1000 -20\n",
                          "> levels out flat processed\n", "channel 0: -23.01 dB"}))
        << run.out;
    EXPECT_TRUE(in_order({"> eq out comp 0 peak 1000 6 1.4\n", "eq out comp 0: b0="})) << run.out;
}

// `config` re-hosts the library on the new files with the session's requests made again: the
// card then holds what a fresh start on those files with the same requests leaves, the
// session's record replays to it too, and a load that changed nothing says so.
TEST(Session, ConfigReHostsTheLibraryAsAFreshStartWould)
{
    // The edited file changes a limiter setting and redefines the music enhancement, so the reload
    // has something to do both for the fixed part of the configuration and for one of the requests
    // made again.
    const std::string edited = temp_path("edited.json");
    write_file(edited, R"({"limiter": {"softClip": {"clipSetting": 2}},
        "enhancements": [{"name": "music", "lowCompression": {"crossoverFreq": 250,
          "compression": {"enabled": true, "curve": 0, "attack": 20, "hold": 20, "release": 800,
                          "noiseThreshold": -90.0, "preGain": 0.0, "postGain": 4.5}}}]})");
    const std::string before = temp_path("before.state");
    const std::string reloaded = temp_path("reloaded.state");
    const std::string script = temp_path("reloaded.script");
    // Eight requests that act on different parts of the card. The number appears again in a text
    // expected below, so a request added here changes that text as well; init and init-done are
    // not counted.
    const std::string requests = "enhancement music; eq out comp 0 peak 1000 3 1; gain out -6; "
                                 "mute in on; amp out -10; loopback on; vad on; tone on 500 -30";
    // One run takes two pictures of the card, before and after the reload, and at the end saves
    // its commands as a script. The later runs compare themselves with the second picture.
    const console_run run = run_console(
        {"--config", shipped_config, "-e",
         "init; init-done; " + requests + "; controls --save " + before + "; config " +
             shipped_config + " " + edited + "; controls --save " + reloaded +
             "; controls --diff " + before + "; trace --save " + script});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The library warns when init is called a second time while loaded. The warning must not
    // appear, because the reload has to start from a newly loaded library and not from the one
    // already running.
    EXPECT_EQ(run.err.find("Calling init when already loaded!"), std::string::npos) << run.err;
    for (const std::string &text :
         {"config " + shipped_config + ": the library now uses: " + shipped_config +
              ": used; override " + edited + ": used",
          std::string("reloaded, 8 requests made again; ")})
        EXPECT_NE(run.out.find(on_card(text)), std::string::npos) << text << "\n" << run.out;
    // The edited values reached the card: the reload is not the old card kept.
    EXPECT_EQ(run.out.find("controls --diff: 0 of"), std::string::npos) << run.out;
    // The diff against the first picture has to list a SoftClip cell, which ties the change to the
    // edited limiter setting and not just to some difference.
    EXPECT_NE(run.out.find("SoftClip"), std::string::npos) << run.out;

    // The reference: a new run that has the edited file from the start and gets the same requests.
    // No differing cell means that the reload left nothing behind of the old configuration and
    // lost none of the requests.
    const console_run fresh =
        run_console({"--config", shipped_config, "--config-override", edited, "-e",
                     "init; init-done; " + requests + "; controls --diff " + reloaded});
    EXPECT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    EXPECT_NE(fresh.out.find("controls --diff: 0 of"), std::string::npos) << fresh.out;

    // Only the shipped file is named on this command line. The saved script must therefore bring
    // the edited file in by itself, or the limiter and the enhancement would differ from the
    // picture.
    const console_run replay =
        run_console({"--config", shipped_config, "-f", script, "-e", "controls --diff " + reloaded});
    EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("controls --diff: 0 of"), std::string::npos) << replay.out;
}

TEST(Session, ConfigSaysWhatItChangedAndAFreedLibraryStartsAgain)
{
    // Loads the file that is already in use. The requests are made again and give the same cells,
    // so the command has to report that nothing changed and must not print a bare VL_OK, which
    // would tell the reader nothing.
    const console_run same = run_console(
        {"--config", shipped_config, "-e",
         "init; init-done; enhancement music; config " + shipped_config});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_NE(same.out.find(on_card("no cell of hw:emu changed")), std::string::npos) << same.out;
    EXPECT_EQ(same.out.find("config " + shipped_config + ": VL_OK"), std::string::npos) << same.out;

    // After free the library is not simply started again on the old plug-in: config loads it
    // afresh, and the init after it is then a first init. The absent warning about a second init
    // and the accepted enhancement show this.
    const console_run again = run_console(
        {"-e", "init; free; config " + shipped_config + "; init; enhancement music; status"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.err.find("Calling init when already loaded!"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("the plug-in is loaded afresh"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("enhancement music: VL_OK"), std::string::npos) << again.out;

    // A refused file leaves the library in force as it was.
    const std::string broken = temp_path("refused.json");
    // 99 lies outside the setting's range, so the file parses but its content is refused.
    write_file(broken, R"({"limiter": {"softClip": {"clipSetting": 99}}})");
    // The pair is judged as a whole: the shipped file is good, yet the refused override keeps the
    // load from taking place. -k lets status run after the failure, and the final status stays 2.
    const console_run kept = run_console(
        {"-k", "-e", "init; enhancement music; config " + shipped_config + " " + broken +
                         "; status"});
    EXPECT_EQ(kept.status, 2) << kept.out << kept.err;
    EXPECT_NE(kept.out.find("not loaded"), std::string::npos) << kept.out;
    // The enhancement chosen before the failed load is still in force, so the refusal came before
    // the running library was given up.
    EXPECT_NE(kept.out.find("enhancement: music"), std::string::npos) << kept.out;
}
