// SPDX-License-Identifier: MIT
// The configuration check: each fault is named with its key path and severity, the merge
// follows the library's (objects key by key, arrays whole), and a clean file stays clean.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "check/config_check.h"
#include "config_documents.h"
#include "console_runner.h"

using namespace c7ectl;
using namespace config_documents;

namespace {

// VC7E_SOURCE_DIR is a macro that must come from the build, so the tests read the file in the
// source tree and not an installed copy.
const std::string shipped_config = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";

// An empty override_text sets the third member to false, meaning no override at all. An override
// that is present but empty therefore cannot be tested through this helper. The variant stays at
// its default.
check_result check_text(const std::string &text, const std::string &override_text = "")
{
    return check_config_texts({"base.json", text, true},
                              {"override.json", override_text, !override_text.empty()});
}

// Severity and path must both match exactly, and the first match wins. The pointer leads into
// r.findings, so the result must be a named object that outlives it; a temporary would leave it
// dangling.
const check_finding *find(const check_result &r, check_severity severity, const std::string &path)
{
    for (const auto &f : r.findings) {
        if (f.severity == severity && f.path == path)
            return &f;
    }
    return nullptr;
}


class ConfigFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(ConfigFault, IsNamedWithItsKeyPath)
{
    const fault_case &c = GetParam();
    const check_result r = check_text(c.text);
    const check_finding *f = find(r, c.severity, c.path);
    // The assertion ends the test here, before f is dereferenced, and prints what was found
    // instead.
    ASSERT_NE(f, nullptr) << format_findings(r);
    EXPECT_NE(f->message.find(c.message_has), std::string::npos) << f->message;
    // The status covers the whole document, not just the finding looked up. A case that expects a
    // warning therefore needs a text free of errors everywhere, or the status would be 2 instead
    // of 1.
    EXPECT_EQ(r.status(), c.severity == check_severity::error ? 2 : 1) << format_findings(r);
}

// The case's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Check, ConfigFault, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(ConfigCheck, TheShippedConfigurationIsClean)
{
    const check_result r = check_config_files(shipped_config, "");
    // Status 0 rules out warnings as well as errors, since a warning alone gives 1.
    EXPECT_EQ(r.status(), 0) << format_findings(r);
    // Fatal on purpose: the lines below index element 1. They also pin the order of the list, so
    // reordering the shipped enhancements fails here.
    ASSERT_EQ(r.enhancements.size(), 4u);
    EXPECT_EQ(r.enhancements[1].name, "music");
    EXPECT_EQ(r.enhancements[1].settings.low_cut_freq, 90);
    EXPECT_EQ(r.enhancements[1].settings.low_crossover_freq, 250);
    EXPECT_DOUBLE_EQ(r.enhancements[1].settings.low_compression.post_gain, 1.5);
    // The low cut of 90 read above is described by what passes: cutting the lows is a high-pass at
    // 90 Hz.
    EXPECT_NE(format_settings(r).find("pass filter: high-pass at 90 Hz"), std::string::npos);
}

TEST(ConfigCheck, SyntaxErrorsCarryTheFileLineAndColumn)
{
    const check_result r = check_text("{\n  \"limiter\": {\"enabled\": tru}\n}");
    // The syntax error, then what it leaves: no file in force.
    ASSERT_EQ(r.findings.size(), 2u) << format_findings(r);
    EXPECT_EQ(r.findings[0].severity, check_severity::error);
    EXPECT_EQ(r.findings[0].source, "base.json");
    EXPECT_EQ(r.findings[0].line, 2);
    EXPECT_GT(r.findings[0].column, 0);
    EXPECT_EQ(r.status(), 2);
    EXPECT_FALSE(r.parsed);
    EXPECT_NE(format_findings(r).find("base.json:2:"), std::string::npos) << format_findings(r);

    // A repeated key is no syntax error: it gives a warning and status 1, where the broken literal
    // above gives 2.
    const check_result twice = check_text(R"({"vadParameters": {}, "vadParameters": {},
                                             "enhancements": [{"name": "a", "highlowcutfilter": {},
                                             "lowCompression": {"compression": {}},
                                             "highCompression": {"compression": {}},
                                             "presetEQ": {}}]})");
    EXPECT_EQ(twice.status(), 1) << format_findings(twice);
    EXPECT_NE(format_findings(twice).find("duplicate"), std::string::npos) << format_findings(twice);
}

TEST(ConfigCheck, TheOverrideMergesObjectsKeyByKeyAndReplacesArraysWhole)
{
    const std::string base = R"({"limiter": {"enabled": false, "softClip": {"clipSetting": 1.5}},
                                 "vadParameters": {"hangTime": 600},
                                 "enhancements": [{"name": "music"}, {"name": "flat"}]})";
    // The override names only limiter.enabled. Its sibling softClip and the other top-level
    // sections must survive from the base, which the searches below check; they rely on
    // merged_json writing one blank after each colon.
    const check_result only_limiter = check_text(base, R"({"limiter": {"enabled": true}})");
    ASSERT_TRUE(only_limiter.parsed);
    EXPECT_NE(only_limiter.merged_json().find("\"enabled\": true"), std::string::npos);
    EXPECT_NE(only_limiter.merged_json().find("\"clipSetting\": 1.5"), std::string::npos)
        << only_limiter.merged_json();
    EXPECT_NE(only_limiter.merged_json().find("\"hangTime\": 600"), std::string::npos);
    EXPECT_EQ(only_limiter.enhancements.size(), 2u);

    // One element replaces two. Appending would give three, and merging by position would leave
    // "flat" in second place.
    const check_result new_list = check_text(base, R"({"enhancements": [{"name": "loud"}]})");
    ASSERT_EQ(new_list.enhancements.size(), 1u);
    EXPECT_EQ(new_list.enhancements[0].name, "loud");
    // Replacing the list is legal, so losing names is a warning on the list itself, and the
    // message has to say which names went.
    const check_finding *f = find(new_list, check_severity::warning, "enhancements");
    ASSERT_NE(f, nullptr) << format_findings(new_list);
    EXPECT_NE(f->message.find("\"music\", \"flat\" no longer exist"), std::string::npos)
        << f->message;

    // The base is sound and the override is cut off, so the first finding must carry the
    // override's name.
    const check_result syntax = check_text(base, "{\"limiter\": ");
    ASSERT_FALSE(syntax.findings.empty());
    EXPECT_EQ(syntax.findings[0].source, "override.json");
}

TEST(ConfigCheck, RefusesFilesThatCannotBeRead)
{
    const check_result missing = check_config_files("/nonexistent/c7e.json", "");
    EXPECT_EQ(missing.status(), 2);
    EXPECT_NE(format_findings(missing).find("/nonexistent/c7e.json: error: no such file"),
              std::string::npos);
    // A FIFO would block the reader: refused without opening it.
    const std::string fifo = temp_path("config.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is given as the override beside a default file that passes on its own, so the
    // status of 2 can only come from the FIFO.
    const check_result pipe = check_config_files(shipped_config, fifo);
    EXPECT_EQ(pipe.status(), 2);
    EXPECT_NE(format_findings(pipe).find("not a regular file"), std::string::npos);
}

TEST(ConfigCheck, KeysOfAVariantWithoutTheBlockAreOnlyNoted)
{
    // The flag tells the check that this variant has the withDelay block, so the values inside it
    // are judged. The empty braces in the call stand for no override.
    config_variant variant;
    variant.has_limiter_with_delay = true;
    const check_result with_delay = check_config_texts(
        {"base.json", R"({"limiter": {"withDelay": {"playDelayMs": 400, "threshold": 30}}})", true},
        {}, variant);
    EXPECT_NE(find(with_delay, check_severity::error, "limiter.withDelay.playDelayMs"), nullptr)
        << format_findings(with_delay);
    EXPECT_NE(find(with_delay, check_severity::error, "limiter.withDelay.threshold"), nullptr);

    // The same 400 in the default variant gives one note on the block and no error on the key.
    const check_result without = check_text(R"({"limiter": {"withDelay": {"playDelayMs": 400}}})");
    EXPECT_NE(find(without, check_severity::note, "limiter.withDelay"), nullptr)
        << format_findings(without);
    // Only the range goes unjudged here. The fault case delay_as_a_real gives the same key 1.5 in
    // the same default variant and still expects an error.
    EXPECT_EQ(find(without, check_severity::error, "limiter.withDelay.playDelayMs"), nullptr);
}
