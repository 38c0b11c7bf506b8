// SPDX-License-Identifier: MIT
// The fuzz targets' seed corpora and every input they found a fault with, replayed through
// the same decoding in the ordinary suite (and under its sanitizers and valgrind).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "reliability_support.h"
#include "slots_decoder.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const char *dir)
{
    std::vector<fs::path> all;
    if (fs::is_directory(dir))
        for (const fs::directory_entry &e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                all.push_back(e.path());
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<uint8_t> bytes_of(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::Test {
  protected:
    void SetUp() override { cu_clock_use_virtual(true); }
    void TearDown() override
    {
        emu_clear_faults();
        emu_replug();
        dsp_free();
    }
};

TEST_F(FuzzReplay, SlotSequencesRunWithoutFault)
{
    size_t calls = 0;
    const std::vector<fs::path> files = inputs(VC7E_FUZZ_SLOTS_CORPUS);
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : inputs(VC7E_FUZZ_SLOTS_CORPUS)) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> data = bytes_of(file);
        if (data.empty())
            continue;
        rel::fresh_library();
        if (data[0] != 0xEE)
            (void)plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME);
        calls += slots_run(data.data() + 1, data.size() - 1);
    }
    EXPECT_GT(calls, 0U);
}

TEST_F(FuzzReplay, ConfigurationsLoadAsOverrideAndAsDefault)
{
    const std::vector<fs::path> files = inputs(VC7E_FUZZ_CONFIG_CORPUS);
    ASSERT_FALSE(files.empty());
    rel::fresh_library();
    ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    const vl_port output = vl_port_device_output(0, 0);
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(config_load(VC7E_SHIPPED_CONF, file.c_str()), VL_OK);
        (void)dsp_set_enhancement(&output, "flat");
        config_free();
        EXPECT_EQ(config_load(file.c_str(), "/nonexistent/c7e.json"), VL_OK);
        (void)dsp_set_enhancement(&output, "flat");
        config_free();
    }
}

} // namespace
