// SPDX-License-Identifier: MIT
// Loading the configuration: choice of root, merge, every section's defaults and the values the
// formats accept, the enhancement list and what config_load hands to the card.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card_writes.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Loads JSON fixtures through config_load and checks three results: the captured log, the bytes
// written to the card, and the records the getters return. A load picks or merges its root from a
// default and an override path, then reads the limiter, VAD and enhancement sections, falling back
// to defaults where one fails; the call returns VL_OK in all these cases, so the log is what
// reveals a failure. The enhancement list outlives a load and refuses duplicate names. Tests that
// load repeatedly therefore call config_free and logcap_clear in between, unless the accumulation
// is what they check.
const std::string fixtures = VC7E_CONFIG_FIXTURES;
const std::string missing = fixtures + "/does_not_exist.json";

std::string fixture(const char *name) { return fixtures + "/" + name + ".json"; }

vl_error load(const std::string &default_path, const std::string &override_path)
{
    return config_load(default_path.c_str(), override_path.c_str());
}

// Looks up a record that should exist. A failed lookup marks the test as failed and returns null
// instead of stopping, since the fatal ASSERT macros work only in functions returning void.
const enhancement *find(const char *name)
{
    const enhancement *e = nullptr;
    EXPECT_EQ(config_get_enhancement(name, &e), VL_OK) << name;
    return e;
}

// Asks whether a name is in the list without failing the test, so it also serves to show that a
// name is absent.
bool stored(const char *name)
{
    const enhancement *e = nullptr;
    return config_get_enhancement(name, &e) == VL_OK;
}

// Closes a load whose enhancement section ended in failure: no section, an empty array, or a last
// element that could not be stored for want of a name. A refused duplicate does not cause it.
const char *const final_warning =
    "Failed to parse configuration, using defaults and hoping audio still works "
    "(error: 'operation failed')";
const char *const no_vad = "Failed to parse VAD (vadParameters), using defaults";
const char *const no_enhancements =
    "Failed to parse enhancements (enhancements), continuing anyway";

// Builds the complete log, in order, of a load that found no usable file. The paths are inserted
// as the log prints them, which is why the test with null pointers passes the text (null).
std::vector<logcap::entry> neither_file_log(const std::string &d, const std::string &o)
{
    return {
        {LOG_WARNING,
         "No configurations found at '" + d + "' or '" + o + "', using built-in defaults"},
        {LOG_WARNING, "Configuration missing, using defaults to ensure audio works"},
        {LOG_WARNING, "Failed to parse limiter settings (\"NULL root value\"), using defaults"},
        {LOG_WARNING, no_vad},
        {LOG_WARNING, no_enhancements},
        {LOG_WARNING, final_warning},
    };
}

// Checks the limiter record against the built-in values. The ASSERT guards the dereferences below;
// when it fails it leaves this helper only, and the calling test goes on.
void expect_limiter_defaults()
{
    const limiter_settings *l = config_get_limiter_settings();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->enabled, 0);
    EXPECT_DOUBLE_EQ(l->clip_setting, 2.0);
    EXPECT_EQ(l->play_delay_ms, 0);
    EXPECT_EQ(l->delay_limiter_enabled, 0);
    EXPECT_EQ(l->hard_limiter_enabled, 0);
    EXPECT_DOUBLE_EQ(l->threshold, 24.0);
    EXPECT_DOUBLE_EQ(l->xo_threshold[0], 24.0);
    EXPECT_DOUBLE_EQ(l->xo_threshold[1], 24.0);
    EXPECT_EQ(l->lowest_freq_hz, 20);
}

using ConfigLoad = ConfigCardTest;

// ---- Choosing the root ----------------------------------------------------------------------

TEST_F(ConfigLoad, NeitherFileLogsTheFallbackSequenceAndAppliesTheDefaults)
{
    const std::string other = fixtures + "/also_missing.json";
    EXPECT_EQ(load(missing, other), VL_OK);

    EXPECT_EQ(logcap::entries(), neither_file_log(missing, other));
    expect_limiter_defaults();
    // Soft clip 2.0 and 1/2.0, the Limiter switch off, then the VAD defaults (500 ms, -36 dB).
    const std::vector<byte_write> expected = {
        {"SoftClipAlg1alpha", word(0x01000000)}, {"SoftClipAlg1alpham1", word(0x00400000)},
        {"monomux1940ns8_1", word(0x00800000)},  {"monomux1940ns8_0", word(0x00000000)},
        {"DCInpAlg5", word(0x00005DC0)},         {"Gain1940AlgNS7", word(0x00038384)},
    };
    const std::vector<byte_write> writes = card_writes();
    // Must be fatal: the next check builds a range from begin() + 6, which needs at least six
    // writes.
    ASSERT_GE(writes.size(), expected.size());
    // Only the first six writes are compared, in order. Words are 5.23 fixed point, so 2.0 times
    // 2^23 is 0x01000000 and 0.5 is 0x00400000. The hang time is a plain sample count: 500 ms at
    // 48 samples per ms is 24000, or 0x5DC0.
    EXPECT_EQ(std::vector<byte_write>(writes.begin(), writes.begin() + 6), expected);
    EXPECT_EQ(last_write("VadHpf"), last_write("VadHpfSpRef"));
    // Needed beside the comparison above, because two empty results would be equal as well.
    EXPECT_FALSE(last_write("VadHpf").empty());

    const enhancement *e = nullptr;
    // The built-in defaults cover the limiter and VAD but bring no enhancement, not even flat.
    EXPECT_EQ(config_get_enhancement("flat", &e), VL_ERR_NOT_FOUND);
}

// Each file that exists but cannot be parsed gets one error with Jansson's own position and
// text; then it counts as a missing file, with the fallbacks' usual messages.
TEST_F(ConfigLoad, MalformedJsonIsReportedAndCountsAsAMissingFile)
{
    const std::string bad = fixture("malformed");
    const std::string base = fixture("base");
    const logcap::entry parse_error{LOG_ERR, "Failed to parse configuration '" + bad +
                                                 "' at line 2, column 0: string or '}' "
                                                 "expected near end of file"};

    // Both unusable: one error per file, then the same sequence as with no files at all.
    EXPECT_EQ(load(bad, bad), VL_OK);
    // The same bad file serves as default and override, so its error appears twice before the
    // usual sequence for missing files.
    std::vector<logcap::entry> expected{parse_error, parse_error};
    for (const logcap::entry &e : neither_file_log(bad, bad))
        expected.push_back(e);
    EXPECT_EQ(logcap::entries(), expected);
    // Empties the list so that base_a, found after the next load, can only come from that load.
    config_free();

    // A malformed override leaves the default in force.
    logcap_clear();
    EXPECT_EQ(load(base, bad), VL_OK);
    // Comparing the whole log also shows that no merge was announced: the bad override drops out
    // before that step.
    EXPECT_EQ(logcap::entries(), std::vector<logcap::entry>{parse_error});
    EXPECT_TRUE(stored("base_a"));
    // Without this the next load would find base_a and base_b already stored and log two refusals,
    // which would break the exact log comparison.
    config_free();

    // A malformed default: the override alone.
    logcap_clear();
    EXPECT_EQ(load(bad, base), VL_OK);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  parse_error,
                  {LOG_WARNING, "No default configuration present, using override "
                                "configuration at '" +
                                    base + "'"}}));
    EXPECT_TRUE(stored("base_a"));
}

// Only a regular file of sane size is read; anything else at the path is a file that cannot
// be read, with its reason, and never blocks (a FIFO without a writer would block an open,
// one with a silent writer a read).
TEST_F(ConfigLoad, SpecialAndOversizedFilesAreRefusedWithTheirReason)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir_template[] = "/tmp/vc7e-config-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string fifo = dir + "/fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir + "/large.json";
    {
        // Valid JSON just over the bound: refused for its size, not for its contents.
        std::ofstream out(large);
        // The text around the padding adds 9 bytes in front and 2 behind, so the file is 1048587
        // bytes, 11 over the bound. The end of the block closes the stream, so the data is on file
        // before the load reads it.
        out << "{\"pad\": \"" << std::string(1024 * 1024, ' ') << "\"}";
    }
    // Opening a FIFO for both reading and writing does not wait for a peer on Linux. Holding it
    // open provides the silent writer: a read would then wait for data instead of returning end of
    // file.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    alarm(20); // a blocking open or read would hang here; fail loudly instead

    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir, "not a regular file"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {large, "larger than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        logcap_clear();
        // The good file is passed as override, so a refused default must still leave a working
        // configuration.
        EXPECT_EQ(load(c.path, fixture("base")), VL_OK);
        EXPECT_EQ(logcap::entries(),
                  (std::vector<logcap::entry>{
                      {LOG_ERR, "Failed to read configuration '" + c.path + "': " + c.reason},
                      {LOG_WARNING, "No default configuration present, using override "
                                    "configuration at '" +
                                        fixture("base") + "'"}}));
        EXPECT_TRUE(stored("base_a"));
        // Each round needs an empty list: a base_a left over would satisfy the check above and
        // bring duplicate errors into the next log.
        config_free();
    }
    // Cancels the pending alarm; otherwise SIGALRM could end the process during a later test.
    alarm(0);
    close(writer);
    unlink(large.c_str());
    unlink(fifo.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir.c_str());
}

// The bound is at most 1 MiB: a file of exactly 1048576 bytes is read, one byte more is refused.
// Each file ends in the object's closing brace, a byte Jansson has to read (padding after it
// would never be read, and so could not tell the bound).
TEST_F(ConfigLoad, AFileOfExactlyOneMibIsReadAndOneByteMoreIsRefused)
{
    std::ifstream in(fixture("base"));
    std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drops what follows the closing brace, such as a final newline, so that the brace becomes the
    // last byte of the sized file.
    while (!base.empty() && base.back() != '}')
        base.pop_back();
    // The opening brace is cut off below with substr(1), so it has to be the first character.
    ASSERT_EQ(base.front(), '{');
    char dir_template[] = "/tmp/vc7e-config-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const struct {
        size_t bytes;
        bool read;
    } cases[] = {{1048576, true}, {1048577, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // {"pad": "   ...", <base's members>}
        const std::string head = "{\"pad\": \"";
        // Closes the padding string and continues with the fixture's members, whose own closing
        // brace then ends the combined object.
        const std::string tail = "\"," + base.substr(1);
        // The padding takes whatever the head's 9 bytes and the tail leave, so the second case
        // differs from the first by a single space.
        const std::string text = head + std::string(c.bytes - head.size() - tail.size(), ' ') + tail;
        ASSERT_EQ(text.size(), c.bytes);
        ASSERT_EQ(text.back(), '}');
        const std::string path = dir + "/sized.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the load.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        logcap_clear();
        // No override exists, so base_a can come only from the sized file.
        EXPECT_EQ(load(path, missing), VL_OK);
        const std::string refusal =
            "Failed to read configuration '" + path + "': larger than 1048576 bytes";
        // Asserts both directions: the refusal is logged for 1048577 bytes and absent for 1048576.
        EXPECT_EQ(logcap::contains(LOG_ERR, refusal), !c.read);
        EXPECT_EQ(stored("base_a"), c.read);
        config_free();
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

// An unreadable file is named with the errno text. Root reads any mode, so the refusal is
// made in a child that drops to an unprivileged user.
TEST_F(ConfigLoad, UnreadableFileIsReportedWithTheErrnoText)
{
    char path_template[] = "/tmp/vc7e-config-XXXXXX";
    const int fd = mkstemp(path_template);
    ASSERT_GE(fd, 0);
    // The content is valid JSON, so a failure cannot be blamed on parsing.
    ASSERT_EQ(write(fd, "{}", 2), 2);
    close(fd);
    ASSERT_EQ(chmod(path_template, 0), 0);
    const std::string path = path_template;
    const std::string expected =
        "Failed to read configuration '" + path + "': Permission denied";

    // Dropping root cannot be undone, so it happens in a child process and the test process keeps
    // its rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. Exit code 3 keeps a failed drop apart from a missing log line.
    if (child == 0) {
        // Only async-signal-safe calls and the library under test; the verdict is the exit code.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        logcap_clear();
        (void)load(path, missing);
        // _exit skips the exit handlers and stream flushing inherited from the parent, so buffered
        // test output is not printed twice.
        _exit(logcap::contains(LOG_ERR, expected) ? 0 : 1);
    }
    int status = 0;
    // The file may be removed only after the child has finished, since the child still has to try
    // opening it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    unlink(path.c_str());
    // The exit code has meaning only after a normal exit, so death by a signal is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no error line \"" << expected << "\" (exit 3: could not drop privileges)";
}

TEST_F(ConfigLoad, OverrideIsMergedOverTheDefault)
{
    const std::string base = fixture("base");
    const std::string over = fixture("override_limiter_enabled");
    EXPECT_EQ(load(base, over), VL_OK);

    // The announcement of the merge has to be the only line: a section that fell back to defaults
    // would add a warning.
    EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{
                                     {LOG_INFO, "Applying override configuration '" + over +
                                                    "' to default configuration '" + base + "'"}}));
    const limiter_settings *l = config_get_limiter_settings();
    EXPECT_EQ(l->enabled, 1);                // from the override
    EXPECT_DOUBLE_EQ(l->clip_setting, 1.25); // kept from the default
    EXPECT_TRUE(stored("base_a"));
    EXPECT_TRUE(stored("base_b"));
    // The default's VAD parameters: 400 ms is 19200 samples.
    EXPECT_EQ(last_write("DCInpAlg5"), word(0x00004B00));
    // Limiter on: soft clip 1.25 and 1/1.25, then the switch's first input.
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(0x00A00000));
    // 1/1.25 is 0.8, and 0.8 times 2^23 is 6710886.4; the fraction is cut off, giving 0x00666666.
    EXPECT_EQ(last_write("SoftClipAlg1alpham1"), word(0x00666666));
    EXPECT_EQ(last_write("monomux1940ns8_0"), word(0x00800000));
}

TEST_F(ConfigLoad, OverrideArraysReplaceAndObjectsMergeKeyByKey)
{
    EXPECT_EQ(load(fixture("base"), fixture("override_enhancements")), VL_OK);

    EXPECT_TRUE(stored("override_only"));
    // The override's enhancement array takes the place of the default's instead of being appended,
    // so base_a is gone.
    EXPECT_FALSE(stored("base_a"));
    // hangTime from the override (900 ms = 43200 samples); noiseRef -30.5 dB from the default.
    EXPECT_EQ(last_write("DCInpAlg5"), word(0x0000A8C0));
    // -30.5 dB is a factor of about 0.02985; times sqrt(3) it is about 0.0517, which in 5.23 is
    // 0x00069E61. That it survives shows vadParameters merged key by key.
    EXPECT_EQ(last_write("Gain1940AlgNS7"), word(0x00069E61));
}

TEST_F(ConfigLoad, OverrideThatCannotBeMergedLeavesTheDefault)
{
    const std::string base = fixture("base");
    const std::string over = fixture("override_array");
    EXPECT_EQ(load(base, over), VL_OK);
    // The merge is announced before it is tried, so a failed one leaves both lines in this order.
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_INFO, "Applying override configuration '" + over +
                                 "' to default configuration '" + base + "'"},
                  {LOG_WARNING, "Failed to merge override configuration at '" + over +
                                    "', using default configuration at '" + base + "'"}}));
    EXPECT_TRUE(stored("base_a"));
    EXPECT_DOUBLE_EQ(config_get_limiter_settings()->clip_setting, 1.25);
}

TEST_F(ConfigLoad, OverrideAloneIsTheRoot)
{
    const std::string over = fixture("base");
    // The base fixture goes in as the override and nothing as the default, so it has to work
    // unmerged.
    EXPECT_EQ(load(missing, over), VL_OK);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, "No default configuration present, using override "
                                "configuration at '" +
                                    over + "'"}}));
    EXPECT_TRUE(stored("base_a"));
    EXPECT_DOUBLE_EQ(config_get_limiter_settings()->clip_setting, 1.25);
}

TEST_F(ConfigLoad, NullPathsReadAsMissingFiles)
{
    EXPECT_EQ(config_load(nullptr, nullptr), VL_OK);
    // A null path is logged as (null), and the rest of the sequence equals that of two missing
    // files.
    EXPECT_EQ(logcap::entries(), neither_file_log("(null)", "(null)"));
    expect_limiter_defaults();
}

// ---- The shipped configuration --------------------------------------------------------------

TEST_F(ConfigLoad, ShippedConfigurationLoadsWithoutAnyMessage)
{
    EXPECT_EQ(load(VC7E_SHIPPED_CONF, missing), VL_OK);
    // An empty log means that no section fell back to a default and no name was refused.
    EXPECT_EQ(logcap::entries(), std::vector<logcap::entry>{});

    const limiter_settings *l = config_get_limiter_settings();
    EXPECT_EQ(l->enabled, 1);
    EXPECT_GT(l->clip_setting, 0.0);
    for (const char *name : {"flat", "music", "speech", "night"}) {
        const enhancement *e = find(name);
        ASSERT_NE(e, nullptr);
        // One pass filter cell: a profile that filters sets only its low limit.
        if (e->pass_filter_enabled != 0) {
            EXPECT_GT(e->low_cut_freq, 0) << name;
            EXPECT_EQ(e->high_cut_freq, -1) << name;
        }
        // Low and high band have to name the same crossover frequency in the shipped profiles,
        // although the record could hold two.
        EXPECT_EQ(e->low_crossover_freq, e->high_crossover_freq) << name;
        // Bounds for the shipped values: curves 0 to 5 and a hold of at most 2000, in both bands.
        for (const compressor_settings *c : {&e->low_compression, &e->high_compression}) {
            EXPECT_GE(c->curve, 0) << name;
            EXPECT_LE(c->curve, 5) << name;
            EXPECT_LE(c->hold, 2000u) << name;
        }
    }
    EXPECT_EQ(find("flat")->low_compression.enabled, 0);
    EXPECT_EQ(find("music")->low_compression.enabled, 1);
    EXPECT_EQ(find("music")->high_compression.enabled, 1);
}

TEST_F(ConfigLoad, EveryShippedEnhancementAppliesCleanly)
{
    ASSERT_EQ(dsp_set_defaults(), VL_OK);
    ASSERT_EQ(load(VC7E_SHIPPED_CONF, missing), VL_OK);
    const vl_port port = vl_port_device_output(0, 0);
    for (const char *name : {"flat", "music", "speech", "night"}) {
        // Cleared per profile, so that a message is charged to the name being applied and not to
        // an earlier one.
        logcap_clear();
        EXPECT_EQ(dsp_set_enhancement(&port, name), VL_OK) << name;
        EXPECT_EQ(logcap::entries(), std::vector<logcap::entry>{}) << name;
    }
}

// ---- Limiter --------------------------------------------------------------------------------

TEST_F(ConfigLoad, ARealPlayDelayFailsTheWholeLimiterSection)
{
    EXPECT_EQ(load(fixture("play_delay_real"), missing), VL_OK);
    EXPECT_TRUE(logcap::contains(
        LOG_WARNING, "Failed to parse limiter settings (\"Expected integer, got real\"), using "
                     "defaults"));
    // "enabled" and "clipSetting" come before the failing key and are put back too.
    expect_limiter_defaults();
    // The card gets the default clip of 2.0 as well, so the failed section does not leave the
    // file's value in the hardware.
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(0x01000000));
}

TEST_F(ConfigLoad, NumberKeysOfTheLimiterAcceptIntegers)
{
    EXPECT_EQ(load(fixture("limiter_numbers"), missing), VL_OK);
    const limiter_settings *l = config_get_limiter_settings();
    EXPECT_EQ(l->enabled, 1);
    EXPECT_DOUBLE_EQ(l->clip_setting, 3.0);
    EXPECT_EQ(l->play_delay_ms, 4);
    EXPECT_EQ(l->delay_limiter_enabled, 1);
    EXPECT_EQ(l->hard_limiter_enabled, 1);
    EXPECT_DOUBLE_EQ(l->threshold, -6.0);
    // Both crossover thresholds equal the plain threshold here, just as all three are 24.0 by
    // default.
    EXPECT_DOUBLE_EQ(l->xo_threshold[0], -6.0);
    EXPECT_DOUBLE_EQ(l->xo_threshold[1], -6.0);
    EXPECT_EQ(l->lowest_freq_hz, 20);
    EXPECT_EQ(last_write("SoftClipAlg1alpha"), word(0x01800000));
    // 1/3 times 2^23 is 2796202.67, cut to 0x002AAAAA; 3.0 itself is exact as 0x01800000.
    EXPECT_EQ(last_write("SoftClipAlg1alpham1"), word(0x002AAAAA));
}

// ---- VAD ------------------------------------------------------------------------------------

TEST_F(ConfigLoad, VadNumberKeyAcceptsAnInteger)
{
    EXPECT_EQ(load(fixture("noise_ref_integer"), missing), VL_OK);
    EXPECT_FALSE(logcap::contains(LOG_WARNING, no_vad));
    // -40.0 dB times sqrt(3); the other keys keep their defaults.
    EXPECT_EQ(last_write("Gain1940AlgNS7"), word(0x0002378E));
    // The default hang time of 500 ms is still written, as 24000 samples, so a noise reference on
    // its own is enough.
    EXPECT_EQ(last_write("DCInpAlg5"), word(0x00005DC0));
}

TEST_F(ConfigLoad, VadKeysBeforeAWronglyTypedOneStay)
{
    // Unlike the limiter section, which is put back as a whole, the VAD section keeps the keys
    // read before the failing one.
    EXPECT_EQ(load(fixture("vad_wrong_type"), missing), VL_OK);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to unpack keys from 'vadParameters' "
                                              "(JSON error: 'Expected integer, got real')"));
    EXPECT_EQ(last_write("DCInpAlg5"), word(0x00002EE0)); // 250 ms
    const std::vector<uint8_t> noise = last_write("Gain1940AlgNS7");
    // -20 dB is 0.1; times sqrt(3) and 2^23 it is about 1452949.5, cut to 0x00162B95.
    EXPECT_EQ(noise, word(0x00162B95)) << "-20 dB times sqrt(3)";
}

// ---- Enhancements ---------------------------------------------------------------------------

TEST_F(ConfigLoad, EnhancementFieldsComeFromTheFileOrTheirDefaults)
{
    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    // base_b leaves out its keys and still causes no message: an absent key takes its default
    // silently.
    EXPECT_EQ(logcap_count(), 0u);

    const enhancement *a = find("base_a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pass_filter_enabled, 1);
    EXPECT_EQ(a->low_cut_freq, 100);
    EXPECT_EQ(a->high_cut_freq, -1);
    // The bands carry different frequencies, so a swap of low and high would show.
    EXPECT_EQ(a->low_crossover_freq, 210);
    EXPECT_EQ(a->high_crossover_freq, 220);
    EXPECT_EQ(a->preset_eq_enabled, 1);
    EXPECT_EQ(a->low_compression.enabled, 1);
    EXPECT_EQ(a->low_compression.curve, 1);
    EXPECT_EQ(a->high_compression.enabled, 0);

    // Every key absent: the defaults of each record.
    const enhancement *b = find("base_b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pass_filter_enabled, 0);
    EXPECT_EQ(b->low_cut_freq, -1);
    EXPECT_EQ(b->high_cut_freq, -1);
    EXPECT_EQ(b->preset_eq_enabled, 0);
    // Both bands go through the same checks, so a default missing from only one of them is caught.
    for (const compressor_settings *c : {&b->low_compression, &b->high_compression}) {
        EXPECT_EQ(c->attack, 500);
        EXPECT_EQ(c->hold, 10u);
        EXPECT_EQ(c->release, 1000u);
        EXPECT_DOUBLE_EQ(c->noise_threshold, -144.0);
        EXPECT_EQ(c->curve, 2);
        EXPECT_DOUBLE_EQ(c->pre_gain, 0.0);
        EXPECT_DOUBLE_EQ(c->post_gain, 0.0);
        EXPECT_EQ(c->enabled, 0);
    }
}

TEST_F(ConfigLoad, CrossoverFrequencyIsReadOrDefaultsTo167)
{
    EXPECT_EQ(load(fixture("crossover"), missing), VL_OK);
    const enhancement *e = find("xo");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->low_crossover_freq, 300);
    // The high band does not follow the low band's 300; it takes its own default.
    EXPECT_EQ(e->high_crossover_freq, 167);
}

TEST_F(ConfigLoad, EnhancementWithoutANameIsSkipped)
{
    EXPECT_EQ(load(fixture("missing_name"), missing), VL_OK);
    // The message quotes the JSON error, which here says the key is absent; the next test has a
    // name of the wrong type.
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to parse enhancement name key 'name' "
                                              "(JSON error: 'Object item not found: name')"));
    EXPECT_TRUE(stored("kept"));
    // The last element was stored, so the configuration counts as parsed.
    EXPECT_FALSE(logcap::contains(LOG_WARNING, final_warning));
}

TEST_F(ConfigLoad, AFailingLastElementMarksTheConfigurationFailed)
{
    // Same fault as before, but in the final position. The verdict follows the last element, so
    // the warning appears although an earlier one was stored.
    EXPECT_EQ(load(fixture("last_without_name"), missing), VL_OK);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to parse enhancement name key 'name' "
                                              "(JSON error: 'Expected string, got integer')"));
    EXPECT_TRUE(stored("kept"));
    EXPECT_TRUE(logcap::contains(LOG_WARNING, final_warning));
}

TEST_F(ConfigLoad, EmptyEnhancementArrayMarksTheConfigurationFailed)
{
    EXPECT_EQ(load(fixture("empty_enhancements"), missing), VL_OK);
    // An empty array is not reported as a missing section; only the closing warning tells of it.
    // The VAD line is there because this fixture yields no VAD parameters either.
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{{LOG_WARNING, no_vad}, {LOG_WARNING, final_warning}}));
}

TEST_F(ConfigLoad, IntegerAndBooleanKeysRefuseOtherTypes)
{
    EXPECT_EQ(load(fixture("wrong_types"), missing), VL_OK);
    // The exact list also proves a silence: the failing compression object adds no line of its
    // own.
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, no_vad},
                  {LOG_WARNING, "Failed to unpack pass-filters keys from 'highlowcutfilter' "
                                "(JSON error: 'Expected true or false, got integer')"},
                  {LOG_WARNING, "Failed to unpack compressor crossover frequency "
                                "'crossoverFreq' (JSON error: 'Expected integer, got real')"},
                  {LOG_WARNING, "Failed to unpack preset enabled key 'enabled' "
                                "(JSON error: 'Expected true or false, got string')"},
              }));
    const enhancement *e = find("typed");
    ASSERT_NE(e, nullptr);
    // The pass-filter unpack failed at its first key: nothing of it is taken.
    EXPECT_EQ(e->pass_filter_enabled, 0);
    EXPECT_EQ(e->low_cut_freq, -1);
    EXPECT_EQ(e->low_crossover_freq, 167);
    // The compression object fails silently at "attack" 7.5: the keys before it stay.
    EXPECT_EQ(e->low_compression.enabled, 1);
    EXPECT_EQ(e->low_compression.curve, 3);
    // 7.5 is neither rounded nor cut to 7; the default of 500 stays. hold keeps its default too,
    // because unpacking stopped at the key before it.
    EXPECT_EQ(e->low_compression.attack, 500);
    EXPECT_EQ(e->low_compression.hold, 10u);
    // Number keys take integers.
    EXPECT_DOUBLE_EQ(e->high_compression.noise_threshold, -70.0);
    EXPECT_DOUBLE_EQ(e->high_compression.pre_gain, 3.0);
    EXPECT_EQ(e->preset_eq_enabled, 0);
}

TEST_F(ConfigLoad, MissingSectionsOfAnEnhancementAreReportedAndDefaulted)
{
    EXPECT_EQ(load(fixture("missing_sections"), missing), VL_OK);
    // Four lines belong to each of the two elements. The first lacks its compression sections
    // altogether; the second has them but without the compression object inside, which gives the
    // shorter message twice.
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, no_vad},
                  {LOG_WARNING, "Failed to parse pass filters (highlowcutfilter), using defaults"},
                  {LOG_WARNING, "Failed to parse lowCompression, using defaults"},
                  {LOG_WARNING, "Failed to parse highCompression, using defaults"},
                  {LOG_WARNING, "Failed to parse preset (presetEQ), using default"},
                  {LOG_WARNING, "Failed to parse pass filters (highlowcutfilter), using defaults"},
                  {LOG_WARNING, "Failed to parse compression"},
                  {LOG_WARNING, "Failed to parse compression"},
                  {LOG_WARNING, "Failed to parse preset (presetEQ), using default"},
              }));
    EXPECT_TRUE(stored("bare"));
    const enhancement *e = find("no_compression");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->low_crossover_freq, 167);
    // 90 comes from the file: the crossover frequency is read even though the compression object
    // beside it is missing.
    EXPECT_EQ(e->high_crossover_freq, 90);
}

TEST_F(ConfigLoad, DuplicateNameIsRefusedAndTheFirstOneKept)
{
    EXPECT_EQ(load(fixture("duplicate_name"), missing), VL_OK);
    // Exactly one refusal is expected, for the second dup; the first was stored without a message.
    EXPECT_EQ(logcap::count_of(LOG_ERR, "Failed to add key 'dup' to enhancement list"), 1u);
    // The list holds a "dup": the configuration was read, not replaced by defaults.
    EXPECT_FALSE(logcap::contains(LOG_WARNING, final_warning));
    const enhancement *e = find("dup");
    ASSERT_NE(e, nullptr);
    // 111 identifies the element that came first, so the later one did not overwrite it.
    EXPECT_EQ(e->low_crossover_freq, 111);
}

TEST_F(ConfigLoad, ASecondLoadAddsToTheList)
{
    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    // There is no config_free between the two loads on purpose: the second file has to extend the
    // list.
    EXPECT_EQ(load(fixture("second_load"), missing), VL_OK);
    EXPECT_TRUE(stored("base_a"));
    EXPECT_TRUE(stored("base_b"));
    EXPECT_TRUE(stored("second"));

    // The same names again are refused one by one; the stored records stay, and the file's
    // limiter and VAD are in force, so nothing says the defaults are.
    logcap_clear();
    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{
                                     {LOG_ERR, "Failed to add key 'base_a' to enhancement list"},
                                     {LOG_ERR, "Failed to add key 'base_b' to enhancement list"},
                                 }));
    // The record read by the first load is still intact after its duplicate was refused.
    EXPECT_EQ(find("base_a")->low_crossover_freq, 210);
}

// ---- Lookups and release --------------------------------------------------------------------

TEST_F(ConfigLoad, EnhancementLookupChecksItsArguments)
{
    const enhancement *e = nullptr;
    // A non-null marker that is compared and not dereferenced. A failed lookup that wrote null or
    // anything else to the output would change e and be noticed.
    const enhancement *const untouched = reinterpret_cast<const enhancement *>(&e);
    // Before any load the list is created empty.
    EXPECT_EQ(config_get_enhancement("flat", &e), VL_ERR_NOT_FOUND);

    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    e = untouched;
    EXPECT_EQ(config_get_enhancement(nullptr, &e), VL_ERR_INVALID);
    EXPECT_EQ(e, untouched);
    EXPECT_EQ(config_get_enhancement("base_a", nullptr), VL_ERR_INVALID);
    EXPECT_EQ(config_get_enhancement("", &e), VL_ERR_NOT_FOUND);
    // Names are compared with regard to case: BASE_A does not find base_a.
    EXPECT_EQ(config_get_enhancement("BASE_A", &e), VL_ERR_NOT_FOUND);
    // A lookup that finds nothing leaves the output alone, just as one with invalid arguments
    // does.
    EXPECT_EQ(e, untouched);
    EXPECT_EQ(config_get_enhancement("base_a", &e), VL_OK);
    EXPECT_EQ(e->low_crossover_freq, 210);
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(ConfigLoad, FreeEmptiesTheListAndMayBeRepeated)
{
    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    config_free();
    // The second call meets a list that is already released and has to cope with that.
    config_free();
    EXPECT_FALSE(stored("base_a"));
    // Limiter settings outlive the list.
    EXPECT_DOUBLE_EQ(config_get_limiter_settings()->clip_setting, 1.25);
    // Loading works again after a release, and the names are free to be stored anew.
    EXPECT_EQ(load(fixture("base"), missing), VL_OK);
    EXPECT_TRUE(stored("base_a"));
}

} // namespace
