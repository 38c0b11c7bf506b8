// SPDX-License-Identifier: MIT
// c7e-kcard: every program cell becomes the user control that presents it, with its variants,
// and what a kernel control cannot hold is refused by name.
#include <gtest/gtest.h>

#include "cell_control.h"
#include "console_runner.h"

namespace {

const kcard::cell_control *find(const std::vector<kcard::cell_control> &controls, const std::string &name)
{
    for (const auto &s : controls)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::vector<kcard::cell_control> default_controls(const kcard::variant &v = {})
{
    emu::program prog;
    std::string error;
    EXPECT_TRUE(kcard::read_program("", prog, error)) << error;
    std::vector<kcard::cell_control> controls;
    EXPECT_TRUE(kcard::build_cell_controls(prog, v, controls, error)) << error;
    return controls;
}

emu::control bytes_cell(const std::string &name, unsigned int count)
{
    emu::control c;
    c.name = name;
    c.type = EMU_TYPE_BYTES;
    c.count = count;
    c.bytes.assign(count, 0);
    return c;
}

TEST(KcardSpecs, TheBuiltInProgramGivesEveryCellItsShapeAndInitialValue)
{
    const auto controls = default_controls();
    ASSERT_EQ(controls.size(), 131u);
    EXPECT_EQ(controls.front().name, "DCInpAlg1"); // program order is card order

    struct row {
        const char *name;
        emu_type type;
        unsigned int count;
        long min, max, step;
        std::vector<std::string> items;
        std::vector<long> values;
        std::vector<uint8_t> first_bytes;
    };
    const row rows[] = {
        {"DCInpAlg1", EMU_TYPE_BYTES, 4, 0, 0, 0, {}, {}, {0x00, 0xC7, 0xE0, 0x0D}},
        {"SpEQBand1", EMU_TYPE_BYTES, 20, 0, 0, 0, {}, {}, {0x00, 0x80, 0x00, 0x00, 0x00}},
        {"Headphone Playback Volume", EMU_TYPE_INTEGER, 2, 0, 63, 1, {}, {0, 0}, {}},
        {"Lineout Playback Switch", EMU_TYPE_BOOLEAN, 2, 0, 1, 0, {}, {0, 0}, {}},
        {"Capture Mux", EMU_TYPE_ENUMERATED, 1, 0, 1, 0, {"Decimator", "DSP"}, {0}, {}},
        {"Input Select", EMU_TYPE_ENUMERATED, 1, 0, 1, 0, {"ADC", "DMIC"}, {0}, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const kcard::cell_control *s = find(controls, r.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, r.type);
        EXPECT_EQ(s->count, r.count);
        EXPECT_FALSE(s->read_only);
        if (r.type == EMU_TYPE_BYTES) {
            ASSERT_EQ(s->bytes.size(), r.count);
            EXPECT_TRUE(std::equal(r.first_bytes.begin(), r.first_bytes.end(), s->bytes.begin()));
            EXPECT_TRUE(s->values.empty());
        } else {
            EXPECT_EQ(s->min, r.min);
            EXPECT_EQ(s->max, r.max);
            EXPECT_EQ(s->step, r.step);
            EXPECT_EQ(s->items, r.items);
            EXPECT_EQ(s->values, r.values);
        }
    }
}

TEST(KcardSpecs, VariantsChangeTheVersionWordAccessAndCellSet)
{
    kcard::variant v;
    v.version = 0xC7E00Eu;
    v.read_only = {"SpEQBand1"};
    v.skip = {"Input Select", "SpEQBand2"};
    const auto controls = default_controls(v);
    EXPECT_EQ(controls.size(), 129u);
    EXPECT_EQ(find(controls, "Input Select"), nullptr);
    EXPECT_EQ(find(controls, "SpEQBand2"), nullptr);
    ASSERT_NE(find(controls, "SpEQBand1"), nullptr);
    EXPECT_TRUE(find(controls, "SpEQBand1")->read_only);
    EXPECT_FALSE(find(controls, "SpEQBand3")->read_only);
    EXPECT_EQ(find(controls, "DCInpAlg1")->bytes, (std::vector<uint8_t>{0x00, 0xC7, 0xE0, 0x0E}));
}

TEST(KcardSpecs, VariantsNamingWhatTheProgramLacksAreRefused)
{
    emu::program prog;
    std::string error;
    ASSERT_TRUE(kcard::read_program("", prog, error));
    struct row {
        kcard::variant v;
        const char *message;
    };
    kcard::variant ro, skip, version_skipped;
    ro.read_only = {"NoSuchCell"};
    skip.skip = {"NoSuchCell"};
    version_skipped.version = 1;
    version_skipped.skip = {"DCInpAlg1"};
    const row rows[] = {
        {ro, "--read-only: no cell 'NoSuchCell' in the program"},
        {skip, "--skip: no cell 'NoSuchCell' in the program"},
        {version_skipped, "--version-word: no cell 'DCInpAlg1' on the card to hold it"},
    };
    for (const auto &r : rows) {
        std::vector<kcard::cell_control> controls;
        error.clear();
        EXPECT_FALSE(kcard::build_cell_controls(prog, r.v, controls, error));
        EXPECT_EQ(error, r.message);
        EXPECT_TRUE(controls.empty());
    }

    emu::program wide = {bytes_cell("DCInpAlg1", 8)};
    std::vector<kcard::cell_control> controls;
    kcard::variant version;
    version.version = 1;
    EXPECT_FALSE(kcard::build_cell_controls(wide, version, controls, error));
    EXPECT_EQ(error, "--version-word: 'DCInpAlg1' is not a 4-byte cell in the program");
}

TEST(KcardSpecs, ACellBeyondWhatAKernelControlHoldsIsRefusedByName)
{
    std::vector<kcard::cell_control> controls;
    std::string error;
    emu::program fits = {bytes_cell("Big", 512)};
    EXPECT_TRUE(kcard::build_cell_controls(fits, {}, controls, error)) << error;
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].count, 512u);

    emu::program too_big = {bytes_cell("Ok", 4), bytes_cell("Big", 513)};
    controls.clear();
    EXPECT_FALSE(kcard::build_cell_controls(too_big, {}, controls, error));
    EXPECT_EQ(error, "cell 'Big': 513 bytes, but a kernel control holds 1 to 512");
    EXPECT_TRUE(controls.empty());

    emu::control many;
    many.name = "Many";
    many.type = EMU_TYPE_INTEGER;
    many.count = 129;
    many.max = 1;
    many.values.assign(129, 0);
    emu::program too_many = {many};
    EXPECT_FALSE(kcard::build_cell_controls(too_many, {}, controls, error));
    EXPECT_EQ(error, "cell 'Many': 129 values, but a kernel control holds 1 to 128");
}

TEST(KcardSpecs, ProgramFilesAreReadWithTheEmulatorsParser)
{
    emu::program prog;
    std::string error;
    const std::string good = temp_path("good.program");
    write_file(good, "bytes \"DCInpAlg1\" 4 = 00C7E00D\n"
                     "integer \"Vol\" 2 -10 10 2 = -10 4\n");
    ASSERT_TRUE(kcard::read_program(good, prog, error)) << error;
    std::vector<kcard::cell_control> controls;
    ASSERT_TRUE(kcard::build_cell_controls(prog, {}, controls, error)) << error;
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1].min, -10);
    EXPECT_EQ(controls[1].step, 2);
    EXPECT_EQ(controls[1].values, (std::vector<long>{-10, 4}));

    struct row {
        const char *text;
        const char *message;
    };
    const row rows[] = {
        {"bytes \"Big\" 513\n", ": line 1: count 513 is more than a control holds (512 bytes)"},
        {"\n# only a comment\n", ": the program has no cells"},
        {"bytes \"A\" 4\nwords \"B\" 4\n", ": line 2: unknown type 'words'"},
    };
    for (const auto &r : rows) {
        const std::string path = temp_path("bad.program");
        write_file(path, r.text);
        EXPECT_FALSE(kcard::read_program(path, prog, error));
        EXPECT_EQ(error, path + r.message);
    }
    EXPECT_FALSE(kcard::read_program(temp_path("missing.program"), prog, error));
    EXPECT_EQ(error, temp_path("missing.program") + ": cannot read the program file");
}

} // namespace
