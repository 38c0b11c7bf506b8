// SPDX-License-Identifier: MIT
// The emulated card's program: every cell the library drives, with its byte count, and the
// codec's own controls; program text parsing and variants.
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "emu_fixture.h"

using namespace emu_test;

namespace {

struct cell_size {
    std::string name;
    unsigned int bytes;
};

// Collected from the parameter map's tables, independently of the program file.
std::vector<cell_size> expected_cells()
{
    std::vector<cell_size> cells;
    auto add = [&](const std::string &name, unsigned int n) { cells.push_back({name, n}); };
    add("SpEQDBand1", 20);
    add("SpEQDBand2", 20);
    for (int i = 1; i <= 13; ++i)
        add("SpEQBand" + std::to_string(i), 20);
    for (const char *side : {"L", "R"}) {
        add(std::string("MicEQD") + side + "Band1", 20);
        add(std::string("MicEQD") + side + "Band2", 20);
        for (int i = 3; i <= 15; ++i)
            add(std::string("MicEQ") + side + "Band" + std::to_string(i), 20);
    }
    add("PresetEQDBand1", 20);
    for (int i = 2; i <= 5; ++i)
        add("PresetEQBand" + std::to_string(i), 20);
    for (const char *n : {"SpProtectFilterD1", "SpProtectFilterD2", "XOLow1", "XOLow2", "XOHigh1",
                          "XOHigh2", "LdWeightEQD1", "RbLFilter", "VadHpf", "VadHpfSpRef",
                          "EMAVadSlew", "EMAFilterLF", "LowCutFilter"})
        add(n, 20);
    for (int i = 1; i <= 3; ++i)
        add("ParamToneIndexAlgFix" + std::to_string(i) + "_0b0", 220);
    add("RMSTableExtRangeFixAlg1", 164);
    add("MonoNoPostGain1", 136);
    add("MonoNoPostGain2", 136);
    for (const char *n : {"monomux1940ns1_0",
                          "monomux1940ns1_1",
                          "monomux1940ns5_0",
                          "monomux1940ns5_1",
                          "monomux1940ns6_0",
                          "monomux1940ns6_1",
                          "monomux1940ns8_0",
                          "monomux1940ns8_1",
                          "DCInpAlg1",
                          "DCInpAlg5",
                          "MonoNoPostGain1RMS",
                          "MonoNoPostGain1hold",
                          "MonoNoPostGain1decay",
                          "MonoNoPostGain2RMS",
                          "MonoNoPostGain2hold",
                          "MonoNoPostGain2decay",
                          "Gain1940AlgNS1",
                          "Gain1940AlgNS2",
                          "Gain1940AlgNS3",
                          "Gain1940AlgNS4",
                          "Gain1940AlgNS5",
                          "Gain1940AlgNS6",
                          "Gain1940AlgNS7",
                          "Gain1940AlgNS8",
                          "Gain1940AlgNS10",
                          "Gain1940AlgNS12",
                          "SoftClipAlg1alpha",
                          "SoftClipAlg1alpham1",
                          "RMSTableExtRangeFixAlg1RMS",
                          "RMSTableExtRangeFixAlg1hold",
                          "RMSTableExtRangeFixAlg1decay",
                          "sin_lookupAlg19401ison",
                          "sin_lookupAlg19401increment",
                          "ReadBackAlgSigma2009",
                          "ReadBackAlgSigma2004"})
        add(n, 4);
    for (int c = 0; c < 4; ++c)
        add("NxNMixer1940Alg1_00_0" + std::to_string(c), 4);
    for (int c = 0; c < 6; ++c)
        add("NxNMixer1940Alg2_00_0" + std::to_string(c), 4);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            add("NxNMixer1940Alg3_0" + std::to_string(r) + "_0" + std::to_string(c), 4);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            add("NxNMixer1940Alg4_0" + std::to_string(r) + "_0" + std::to_string(c), 4);
    return cells;
}

} // namespace

using EmuProgram = EmuTest;

TEST_F(EmuProgram, HoldsEveryCellAsMixerBytesWithItsByteCount)
{
    auto cells = expected_cells();
    for (const auto &c : cells) {
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(c.name.c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.type, EMU_TYPE_BYTES) << c.name;
        EXPECT_EQ(info.count, c.bytes) << c.name;
    }
    // Byte cells plus the seven codec controls, nothing else.
    EXPECT_EQ(emu_control_count(), cells.size() + 7);
}

TEST_F(EmuProgram, EmptySlotsOfTheParameterMapDoNotExist)
{
    for (const char *n : {"NxNMixer1940Alg1_01_00", "NxNMixer1940Alg2_01_00",
                          "NxNMixer1940Alg2_00_06", "NxNMixer1940Alg4_00_03", "Gain1940AlgNS9"})
        EXPECT_FALSE(emu_has_control(n)) << n;
}

TEST_F(EmuProgram, CodecControlsHaveTheirTypesRangesAndItems)
{
    struct row {
        const char *name;
        emu_type type;
        unsigned int count;
        long min, max;
        std::vector<std::string> items;
    };
    const std::vector<row> rows = {
        {"Headphone Playback Volume", EMU_TYPE_INTEGER, 2, 0, 63, {}},
        {"Lineout Playback Volume", EMU_TYPE_INTEGER, 2, 0, 63, {}},
        {"Headphone Playback Switch", EMU_TYPE_BOOLEAN, 2, 0, 1, {}},
        {"Lineout Playback Switch", EMU_TYPE_BOOLEAN, 2, 0, 1, {}},
        {"DAC Playback Mux", EMU_TYPE_ENUMERATED, 1, 0, 1, {"AIFIN", "DSP"}},
        {"Capture Mux", EMU_TYPE_ENUMERATED, 1, 0, 1, {"Decimator", "DSP"}},
        {"Input Select", EMU_TYPE_ENUMERATED, 1, 0, 1, {"ADC", "DMIC"}},
    };
    for (const auto &r : rows) {
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(r.name, &info), 0) << r.name;
        EXPECT_EQ(info.type, r.type) << r.name;
        EXPECT_EQ(info.count, r.count) << r.name;
        EXPECT_EQ(info.min, r.min) << r.name;
        EXPECT_EQ(info.max, r.max) << r.name;
        EXPECT_EQ(info.items, r.items.size()) << r.name;
        for (size_t i = 0; i < r.items.size(); ++i) {
            ASSERT_EQ(emu_set_values(r.name, std::vector<long>{long(i)}.data(), 1), 0);
            EXPECT_EQ(enum_item(r.name), r.items[i]);
        }
    }
}

TEST_F(EmuProgram, VersionCellHoldsTheProgramVersion)
{
    EXPECT_EQ(cell("DCInpAlg1"), (bytes{0x00, 0xC7, 0xE0, 0x0D}));
    ASSERT_EQ(emu_set_version(0xC7E00E), 0);
    EXPECT_EQ(cell("DCInpAlg1"), (bytes{0x00, 0xC7, 0xE0, 0x0E}));
    emu_reset();
    EXPECT_EQ(cell("DCInpAlg1"), (bytes{0x00, 0xC7, 0xE0, 0x0D}));
}

TEST_F(EmuProgram, ProgramFileInTheSourceTreeIsTheBuiltInDefault)
{
    std::vector<std::string> before;
    for (size_t i = 0; i < emu_control_count(); ++i)
        before.emplace_back(emu_control_name(i));
    ASSERT_EQ(emu_load_program(emu_default_program_path()), 0) << emu_last_error();
    ASSERT_EQ(emu_control_count(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i], emu_control_name(i));
}

TEST_F(EmuProgram, VariantsRemoveACellOrChangeItsCount)
{
    ASSERT_EQ(emu_program_remove("SpEQBand3"), 0);
    EXPECT_FALSE(emu_has_control("SpEQBand3"));
    EXPECT_EQ(emu_program_remove("SpEQBand3"), -ENOENT);

    ASSERT_EQ(emu_program_set_count("SpEQBand4", 24), 0);
    emu_control_info info{};
    ASSERT_EQ(emu_control_get_info("SpEQBand4", &info), 0);
    EXPECT_EQ(info.count, 24u);
    EXPECT_EQ(cell("SpEQBand4").size(), 24u);
    EXPECT_EQ(emu_program_set_count("SpEQBand4", 513), -EINVAL);

    ASSERT_EQ(emu_program_add(R"(bytes "Extra" 8 = 01020304)"), 0);
    EXPECT_EQ(cell("Extra"), (bytes{1, 2, 3, 4, 0, 0, 0, 0}));

    emu_reset();
    EXPECT_TRUE(emu_has_control("SpEQBand3"));
    EXPECT_FALSE(emu_has_control("Extra"));
}

TEST_F(EmuProgram, ParsesEveryControlType)
{
    ASSERT_EQ(emu_load_program_text(R"(# a comment
bytes "B" 6 = 0102 03
integer "I" 3 -10 10 2 = -10 0 10
boolean "S" 2 = 1
enumerated "E" 1 "One" "Two Words" = 1   # trailing comment
)"),
              0)
        << emu_last_error();
    EXPECT_EQ(emu_control_count(), 4u);
    EXPECT_EQ(cell("B"), (bytes{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(values_of("I"), (std::vector<long>{-10, 0, 10}));
    EXPECT_EQ(values_of("S"), (std::vector<long>{1, 1}));
    EXPECT_EQ(enum_item("E"), "Two Words");
}

TEST_F(EmuProgram, RefusesBadProgramsAndKeepsTheLoadedOne)
{
    const std::vector<std::string> bad = {
        R"(bytes "B" 0)",
        R"(bytes "B" 513)",
        R"(bytes "B" 2 = 010203)",
        R"(bytes "B" 2 = 0G)",
        R"(bytes B 4)",
        R"(integer "I" 2 5 1)",
        R"(integer "I" 2 0 10 = 11)",
        R"(integer "I" 2 0 10 2 = 3)",
        R"(integer "I" 2 0 10 = 1 2 3)",
        R"(boolean "S" 1 = 2)",
        R"(enumerated "E" 1 = 0)",
        R"(enumerated "E" 1 "A" = 1)",
        R"(float "F" 1)",
        "bytes \"B\" 4\nbytes \"B\" 4",
        R"(bytes "unterminated 4)",
        R"(bytes "ThisNameIsFarTooLongForAnAlsaControlElementId" 4)",
    };
    for (const auto &text : bad) {
        EXPECT_EQ(emu_load_program_text(text.c_str()), -EINVAL) << text;
        EXPECT_STRNE(emu_last_error(), "") << text;
        EXPECT_TRUE(emu_has_control("DCInpAlg1")) << text;
    }
    EXPECT_EQ(emu_load_program("/nonexistent/program"), -ENOENT);
}

TEST_F(EmuProgram, ApiChecksValuesAsTheDriverDoes)
{
    const long too_high[] = {64, 0};
    const long ok[] = {63, 0};
    EXPECT_EQ(emu_set_values("Headphone Playback Volume", too_high, 2), -EINVAL);
    EXPECT_EQ(emu_set_values("Headphone Playback Volume", ok, 1), -EINVAL);
    EXPECT_EQ(emu_set_values("Headphone Playback Volume", ok, 2), 0);
    EXPECT_EQ(values_of("Headphone Playback Volume"), (std::vector<long>{63, 0}));
    EXPECT_EQ(emu_set_enum_item("Capture Mux", "dsp"), -EINVAL);
    EXPECT_EQ(emu_set_enum_item("Capture Mux", "DSP"), 0);
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
    const uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(emu_set_bytes("DCInpAlg1", three, 3), -EINVAL);
    EXPECT_EQ(emu_set_bytes("No Such Cell", three, 3), -ENOENT);
    EXPECT_EQ(emu_get_values("DCInpAlg1", nullptr, 0), -ENOENT);
}

TEST(EmuWords, FiveTwentyThreeSaturatesAndSignExtends)
{
    struct row {
        double value;
        uint32_t word;
    };
    const row rows[] = {
        {1.0, 0x00800000},   {-1.0, 0x0F800000}, {0.0, 0x00000000},
        {-0.25, 0x0FE00000}, {16.0, 0x07FFFFFF}, {1e9, 0x07FFFFFF},
        {-16.0, 0x08000000}, {-1e9, 0x08000000}, {NAN, 0x00000000},
    };
    for (const auto &r : rows)
        EXPECT_EQ(emu_523_to_word(r.value), r.word) << r.value;
    EXPECT_DOUBLE_EQ(emu_word_to_523(0x0F800000), -1.0);
    EXPECT_DOUBLE_EQ(emu_word_to_523(0xF0800000), 1.0); // upper bits ignored
}

TEST_F(EmuProgram, SavedProgramLoadsBackWithItsValues)
{
    const uint8_t coeffs[20] = {0x00, 0x40, 0, 0, 0x0F, 0xE0};
    ASSERT_EQ(emu_set_bytes("SpEQBand5", coeffs, 20), 0);
    const long volume[] = {12, 34};
    ASSERT_EQ(emu_set_values("Lineout Playback Volume", volume, 2), 0);
    ASSERT_EQ(emu_set_enum_item("Input Select", "DMIC"), 0);
    std::string path = ::testing::TempDir() + "emu_saved.program";
    ASSERT_EQ(emu_save_program(path.c_str()), 0);

    emu_reset();
    ASSERT_EQ(emu_load_program(path.c_str()), 0) << emu_last_error();
    EXPECT_EQ(cell("SpEQBand5"), bytes(coeffs, coeffs + 20));
    EXPECT_EQ(values_of("Lineout Playback Volume"), (std::vector<long>{12, 34}));
    EXPECT_EQ(enum_item("Input Select"), "DMIC");
    emu_control_info info{};
    ASSERT_EQ(emu_control_get_info("Headphone Playback Volume", &info), 0);
    EXPECT_EQ(info.max, 63);
    std::remove(path.c_str());
}
