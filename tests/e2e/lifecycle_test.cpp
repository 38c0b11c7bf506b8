// SPDX-License-Identifier: MIT
// The library's one life through the dlopen'd plug-in: failed and refused starts, the
// version-mismatch state, missing configuration, free, and the waits on the real clock.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>

#include "plugin_host.h"

namespace e2e {
namespace {

using Lifecycle = Session;

// Calls every slot that must refuse until the library runs with DSP processing enabled.
void expect_guarded_slots_refuse(const plugin_host &host, const ports &p)
{
    const vl_vtable out = host.table(p.output);
    const vl_vtable in = host.table(p.input);
    const vl_vtable none = host.table(p.none);
    const iir_coeffs c = {1.1, -1.8, 0.8, -1.7, 0.75};
    const uint32_t channel = 0;
    const double gain = 0.0;
    double *array = nullptr;
    size_t count = 0;
    const vl_port_event event{0, 0, 1};

    EXPECT_EQ(out.set_iir_band(p.output, EQ_BLOCK_PRESET, 0, 0, &c), VL_ERR_NOT_READY);
    EXPECT_EQ(in.set_iir_band(p.input, EQ_BLOCK_AUX, 0, 0, &c), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_enhancement(p.output, "flat"), VL_ERR_NOT_READY);
    EXPECT_EQ(out.get_levels(p.output, LEVEL_KIND_FLAT, true, &array, &count), VL_ERR_NOT_READY);
    EXPECT_EQ(in.get_levels(p.input, LEVEL_KIND_HEADROOM, true, &array, &count), VL_ERR_NOT_READY);
    EXPECT_EQ(in.set_vad(p.input, 1), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_tone_gen(p.output, 1, 0, 1000, -20.0), VL_ERR_NOT_READY);
    EXPECT_EQ(none.set_loopback_mode(p.none, 1), VL_ERR_NOT_READY);
    EXPECT_EQ(none.set_mic_loopback_mode(p.none, 1), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_amp_gain(p.output, -10.0), VL_ERR_NOT_READY);
    EXPECT_EQ(out.print_debug(p.output), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_mixer_mode(p.output, &channel, &gain, 1), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_supp_freq_range(p.output, 100, -1), VL_ERR_NOT_READY);
    EXPECT_EQ(out.set_bg_noise_ref(p.output, -3.0), VL_ERR_NOT_READY);
    EXPECT_EQ(in.set_bg_noise_ref(p.input, -3.0), VL_ERR_NOT_READY);
    EXPECT_EQ(in.notify_input_type(p.input, &event), VL_ERR_NOT_READY);
    EXPECT_EQ(in.set_two_way_communication(p.input, &event), VL_ERR_NOT_READY);
    EXPECT_EQ(array, nullptr);
}

TEST_F(Lifecycle, VersionMismatchLeavesOnlyCodecVolume)
{
    E2E_NEEDS_EMULATOR("program variants (another version word)");
    ASSERT_EQ(emu_set_version(0xC7E00C), 0);
    const vl_vtable out = host.table(p.output);
    EXPECT_EQ(out.init(p.output, card()), VL_OK);
    EXPECT_TRUE(
        logcap::contains(LOG_ERR, "DSP version control failed. Binary: C7E00C, library: C7E00D"));
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Version check failed - disabling DSP processing"));
    char item[EMU_ITEM_NAME_MAX] = {};
    ASSERT_EQ(card_enum_item("DAC Playback Mux", item, sizeof item), 0);
    EXPECT_STREQ(item, "AIFIN");              // the codec bypasses the DSP
    EXPECT_EQ(writes_of("LowCutFilter"), 0u); // no defaults were applied

    out.init_complete(p.output); // does nothing
    emu_journal_clear();
    expect_guarded_slots_refuse(host, p);
    EXPECT_TRUE(written().empty());

    // The gain slot still drives the codec's own output volume.
    logcap_clear();
    vl_gain_request r = gain_request(-10.0);
    ASSERT_EQ(out.gain_ops[0](p.output, &r), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 47);
    EXPECT_EQ(values("Lineout Playback Volume")[0], 47);
    // The whole device is set channel by channel.
    ASSERT_EQ(logcap_count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(logcap_priority(i), LOG_INFO);
        EXPECT_EQ(std::string(logcap_text(i))
                      .rfind("Setting fallback gain to '-10.00' dB and 'not muted' ", 0),
                  0u);
    }
    r = gain_request(20.0);
    ASSERT_EQ(out.gain_ops[0](p.output, &r), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume")[0], 63); // limited to +6 dB
    const vl_vtable in = host.table(p.input);
    EXPECT_EQ(in.gain_ops[0](p.input, &r), VL_ERR_NOT_SUPPORTED);

    EXPECT_EQ(out.init(p.output, card()), VL_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Calling init when already loaded!"));
}

TEST_F(Lifecycle, NullCardNameFails)
{
    E2E_NEEDS_EMULATOR("journal (no access at all)");
    const vl_vtable out = host.table(p.output);
    EXPECT_EQ(out.init(p.output, nullptr), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to set ALSA target device '(not set)'"));
    EXPECT_EQ(emu_journal_size(), 0u);
    expect_guarded_slots_refuse(host, p);
    vl_gain_request r = gain_request(-10.0);
    EXPECT_EQ(out.gain_ops[0](p.output, &r), VL_ERR_NOT_READY);
    // A failed start may be tried again.
    EXPECT_EQ(out.init(p.output, card()), VL_OK);
}

TEST_F(Lifecycle, SecondInitIsRefusedAndTouchesNothing)
{
    E2E_NEEDS_EMULATOR("journal (no access at all)");
    const vl_vtable in = host.table(p.input);
    ASSERT_EQ(in.init(p.input, card()), VL_OK);
    emu_journal_clear();
    logcap_clear();
    EXPECT_EQ(host.table(p.none).init(p.none, card()), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{{LOG_WARNING, "Calling init when already loaded!"}}));
    EXPECT_EQ(emu_journal_size(), 0u);
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

std::string directory_of(const char *path)
{
    const std::string p = path;
    return p.substr(0, p.rfind('/'));
}

// Hides an installed configuration from this test process only: a mount namespace of its own
// with an empty directory over the file's. False where the process may not do that.
bool hide_installed(const char *path)
{
    if (!exists(path))
        return true;
    static bool unshared = false;
    if (!unshared) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        unshared = true;
    }
    return mount("tmpfs", directory_of(path).c_str(), "tmpfs", 0, nullptr) == 0 && !exists(path);
}

TEST_F(Lifecycle, MissingConfigurationFilesFallBackToDefaults)
{
    const auto conf = host.symbol<const char *(*)()>("dsp_def_get_conf_path")();
    const auto user = host.symbol<const char *(*)()>("dsp_def_get_user_conf_path")();
    if (!hide_installed(conf) || !hide_installed(user))
        GTEST_SKIP() << "a configuration is installed and cannot be hidden from this process";

    const vl_vtable out = host.table(p.output);
    ASSERT_EQ(out.init(p.output, card()), VL_OK);
    std::vector<std::string> warnings;
    for (const logcap::entry &e : logcap::entries())
        if (e.priority == LOG_WARNING)
            warnings.push_back(e.text);
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_EQ(warnings[0], "No configurations found at '/usr/share/vantrel/conf/lib/c7e.json' or "
                           "'/etc/dynamic/vantrel/conf/lib/c7e.json', using built-in defaults");
    EXPECT_EQ(warnings[1], "Configuration missing, using defaults to ensure audio works");
    EXPECT_EQ(warnings[2].rfind("Failed to parse limiter settings (\"", 0), 0u);
    EXPECT_EQ(warnings[3], "Failed to parse VAD (vadParameters), using defaults");
    EXPECT_EQ(warnings[4], "Failed to parse enhancements (enhancements), continuing anyway");
    EXPECT_EQ(warnings[5].rfind("Failed to parse configuration, using defaults and hoping audio "
                                "still works (error: '",
                                0),
              0u);
    // The built-in limiter: disabled, clip setting 2.0.
    EXPECT_NEAR(cell("SoftClipAlg1alpha"), 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(cell("monomux1940ns8_1"), 1.0);
    EXPECT_EQ(out.set_enhancement(p.output, "flat"), VL_ERR_NOT_FOUND);
}

TEST_F(Lifecycle, FreeReleasesEverything)
{
    E2E_NEEDS_EMULATOR("count of open handles");
    using read_bytes_fn = int (*)(const char *, uint8_t *, size_t);
    const vl_vtable out = host.table(p.output);
    const vl_vtable in = host.table(p.input);
    ASSERT_EQ(out.init(p.output, card()), VL_OK);
    out.init_complete(p.output);
    const bool shipped = use_shipped_configuration(host);
    if (shipped) {
        ASSERT_EQ(out.set_enhancement(p.output, "speech"), VL_OK);
    }
    const iir_coeffs c = {1.1, -1.8, 0.8, -1.7, 0.75};
    ASSERT_EQ(in.set_iir_band(p.input, EQ_BLOCK_COMPENSATION, 0, 1, &c), VL_OK); // the EQ store
    double *array = nullptr;
    size_t count = 0;
    ASSERT_EQ(in.get_levels(p.input, LEVEL_KIND_FLAT, true, &array, &count), VL_OK);
    free(array);

    out.free();
    EXPECT_EQ(emu_open_handles(), 0u); // the control handle is closed
    uint8_t word[4] = {};
    EXPECT_NE(host.symbol<read_bytes_fn>("alsa_read_bytes")("DCInpAlg1", word, 4), VL_OK);
    // Flags stay: the library is not started twice in one process.
    EXPECT_EQ(out.init(p.output, card()), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(out.set_enhancement(p.output, "speech"), VL_ERR_NOT_FOUND);
    // TearDown frees once more: a second free is harmless.
}

// The one test on the real clock: the waits really block.
TEST_F(Lifecycle, PopSuppressionAndSettlingReallyBlock)
{
    cu_clock_use_virtual(false);
    using clock = std::chrono::steady_clock;
    const auto ms_since = [](clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
    };
    const vl_vtable out = host.table(p.output);
    auto t = clock::now();
    ASSERT_EQ(out.init(p.output, card()), VL_OK); // the defaults write the dynamic EQ
    EXPECT_GE(ms_since(t), 250);

    t = clock::now();
    const iir_coeffs c = {1.1, -1.8, 0.8, -1.7, 0.75};
    ASSERT_EQ(out.set_iir_band(p.output, EQ_BLOCK_DYNAMIC, 2, 10, &c), VL_OK);
    EXPECT_GE(ms_since(t), 250);

    // Pointing the readback at the output re-arms the settling timer; the reading waits for it.
    t = clock::now();
    double *array = nullptr;
    size_t count = 0;
    ASSERT_EQ(out.get_levels(p.output, LEVEL_KIND_FLAT, false, &array, &count), VL_OK);
    free(array);
    EXPECT_GE(ms_since(t), 750);
}

} // namespace
} // namespace e2e
