// SPDX-License-Identifier: MIT
// The check against the library, document by document: the files the check says are used are
// the files the library reports it used, and the settings the check says the library will use,
// written out as a configuration of their own and given to the library, put on the card exactly
// what the documents themselves put there, after init and after each enhancement is selected.
#include <gtest/gtest.h>
#include <jansson.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config_documents.h"
#include "console_runner.h"

namespace {

const std::string shipped = std::string(VC7E_SOURCE_DIR) + "/conf/c7e.json";

struct json_free {
    void operator()(json_t *j) const { json_decref(j); }
};
using json_ptr = std::unique_ptr<json_t, json_free>;

std::string shipped_text()
{
    std::ifstream in(shipped);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct document_case {
    std::string name;
    std::string base;                 // the default file's text
    std::string over;                 // the override's text, or empty: none
    std::vector<std::string> uses{};  // the library's verdict on each file, when the case pins it
};

void PrintTo(const document_case &c, std::ostream *os) { *os << c.name; }

std::vector<document_case> cases()
{
    std::vector<document_case> all;
    for (const auto &f : config_documents::fault_cases)
        all.push_back({f.name, f.text, {}, {}});
    const std::string conf = shipped_text();
    std::string over_bound = conf;
    over_bound.resize(1024 * 1024 + 1, ' ');
    std::string at_bound = conf;
    at_bound.resize(1024 * 1024, ' ');
    const std::string element = R"({"name": "e", "highlowcutfilter": {"enabled": true,
        "lowCutFreq": 150}, "lowCompression": {"crossoverFreq": 300, "compression": %s},
        "highCompression": {"compression": {"enabled": true, "attack": 7}},
        "presetEQ": {"enabled": true}})";
    const std::string merge_base =
        R"({"limiter": {"enabled": false, "softClip": {"clipSetting": 1.5}},
            "vadParameters": {"hangTime": 600},
            "enhancements": [{"name": "music"}, {"name": "flat"}]})";
    auto with_compression = [&](const std::string &compression) {
        std::string e = element;
        e.replace(e.find("%s"), 2, compression);
        return R"({"vadParameters": {"hangTime": 700}, "enhancements": [)" + e + "]}";
    };
    const std::vector<document_case> more = {
        {"shipped", conf, {}, {"used"}},
        {"mistyped_key_then_valid_keys",
         with_compression(R"({"enabled": true, "curve": "steep", "attack": 5, "release": 300})"),
         {},
         {"used"}},
        {"mistyped_enabled",
         R"({"enhancements": [{"name": "e", "highlowcutfilter": {"enabled": 1, "lowCutFreq": 120}}]})",
         {},
         {"used"}},
        {"curve_six", with_compression(R"({"enabled": true, "curve": 6})"), {}, {"used"}},
        {"negative_release", with_compression(R"({"enabled": true, "release": -5})"), {}, {"used"}},
        {"clip_out_of_range", R"({"limiter": {"enabled": true, "softClip": {"clipSetting": 40}}})",
         {},
         {"used"}},
        {"one_byte_over_the_bound", over_bound, {}, {"refused"}},
        {"at_the_bound", at_bound, {}, {"used"}},
        {"truncated_override", conf, R"({"limiter": {"enabled": tr)", {"used", "refused"}},
        {"duplicate_names",
         R"({"enhancements": [{"name": "a", "presetEQ": {"enabled": true}},
                              {"name": "a", "presetEQ": {"enabled": false}}]})",
         {},
         {"used"}},
        {"override_drops_enhancements", conf,
         R"({"enhancements": [{"name": "loud", "lowCompression": {"compression": {"enabled": true,
             "curve": 3}}, "highCompression": {"compression": {"enabled": true}}}]})",
         {"used", "used"}},
        {"override_merges_limiter", conf, R"({"limiter": {"enabled": true}, "vadParameters":
             {"noiseRef": -30}})",
         {"used", "used"}},
        {"override_alone", "{", R"({"enhancements": [{"name": "solo"}]})", {"refused", "used"}},
        {"override_not_an_object", conf, "[1]", {"used", "refused"}},
        {"not_json", "not json", {}, {"refused"}},
        // The check's merge test: objects merged key by key, arrays replaced whole.
        {"merge_limiter_only", merge_base, R"({"limiter": {"enabled": true}})", {"used", "used"}},
        {"merge_new_list", merge_base, R"({"enhancements": [{"name": "loud"}]})",
         {"used", "used"}},
        {"merge_syntax", merge_base, "{\"limiter\": ", {"used", "refused"}},
    };
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Every enhancement name the documents hold, so that each is selected in both runs (a name the
// library did not store must fail alike).
std::set<std::string> names_in(const document_case &c)
{
    std::set<std::string> names{"music"};
    for (const std::string *text : {&c.base, &c.over}) {
        json_error_t err;
        json_ptr doc(json_loadb(text->data(), text->size(), 0, &err));
        const json_t *list = json_object_get(doc.get(), "enhancements");
        for (size_t i = 0; i < json_array_size(list); ++i) {
            const json_t *name = json_object_get(json_array_get(list, i), "name");
            if (json_is_string(name))
                names.insert(json_string_value(name));
        }
    }
    return names;
}

// What one run of the library on a pair of files left on the card and answered.
struct library_run {
    std::vector<std::string> snapshots; // after init, then after each selection
    std::vector<std::string> answers;   // "enhancement NAME: VL_..."
    json_ptr status;
};

library_run run_library(const std::string &dir, const std::string &tag,
                        const std::vector<std::string> &pair, const std::set<std::string> &names)
{
    std::vector<std::string> args{"-k", "--config", pair[0]};
    if (pair.size() > 1)
        args.insert(args.end(), {"--config-override", pair[1]});
    std::string script = "init; init-done; controls --save " + dir + "/" + tag + "-0.json";
    size_t n = 1;
    for (const auto &name : names)
        script += "; enhancement " + name + "; controls --save " + dir + "/" + tag + "-" +
                  std::to_string(n++) + ".json";
    script += "; status --json";
    args.insert(args.end(), {"-e", script});
    const console_run run = run_console(args);
    library_run r;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("enhancement ", 0) == 0)
            r.answers.push_back(line);
        if (line.rfind("{", 0) == 0) {
            std::string rest = line + "\n";
            while (std::getline(lines, line))
                rest += line + "\n";
            json_error_t err;
            r.status.reset(json_loads(rest.c_str(), 0, &err));
        }
    }
    for (size_t i = 0; i < n; ++i)
        r.snapshots.push_back(read_file(dir + "/" + tag + "-" + std::to_string(i) + ".json"));
    return r;
}

class ConfigDifferential : public ::testing::TestWithParam<document_case> {};

TEST_P(ConfigDifferential, TheCheckSaysWhatTheLibraryDoes)
{
    const document_case &c = GetParam();
    const std::string dir = temp_path("differential-" + c.name);
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::vector<std::string> pair{dir + "/default.json"};
    write_file(pair[0], c.base);
    if (!c.over.empty()) {
        pair.push_back(dir + "/override.json");
        write_file(pair[1], c.over);
    }

    std::vector<std::string> check_args{"check", "--json"};
    check_args.insert(check_args.end(), pair.begin(), pair.end());
    const console_run checked = run_console(check_args);
    ASSERT_GE(checked.status, 0) << checked.err;
    json_error_t err;
    const json_ptr check(json_loads(checked.out.c_str(), 0, &err));
    ASSERT_NE(check, nullptr) << checked.out << checked.err;

    const std::set<std::string> names = names_in(c);
    const library_run library = run_library(dir, "documents", pair, names);
    ASSERT_NE(library.status, nullptr);
    if (c.name == "shipped") { // the selections reach the card at all
        EXPECT_NE(std::find(library.answers.begin(), library.answers.end(),
                            "enhancement music: VL_OK (success)"),
                  library.answers.end());
    }

    // The verdict on each file.
    const json_t *said = json_object_get(check.get(), "files");
    const json_t *done = json_object_get(library.status.get(), "configurationFiles");
    ASSERT_EQ(json_array_size(said), pair.size()) << checked.out;
    ASSERT_EQ(json_array_size(done), pair.size());
    for (size_t i = 0; i < pair.size(); ++i) {
        const std::string check_use =
            json_string_value(json_object_get(json_array_get(said, i), "use"));
        EXPECT_EQ(check_use, json_string_value(json_object_get(json_array_get(done, i), "use")))
            << pair[i];
        if (i < c.uses.size()) {
            EXPECT_EQ(check_use, c.uses[i]) << pair[i];
        }
    }

    // The settings the check reports, as a file of their own, reach the card byte for byte as
    // the documents do.
    char *settings = json_dumps(json_object_get(check.get(), "settings"), JSON_INDENT(2));
    ASSERT_NE(settings, nullptr);
    const std::string settings_file = dir + "/settings.json";
    write_file(settings_file, settings);
    std::free(settings);
    const library_run restated = run_library(dir, "settings", {settings_file}, names);
    ASSERT_EQ(restated.snapshots.size(), library.snapshots.size());
    EXPECT_EQ(restated.answers, library.answers);
    for (size_t i = 0; i < library.snapshots.size(); ++i) {
        EXPECT_EQ(restated.snapshots[i], library.snapshots[i])
            << "snapshot " << i << " (0: after init) differs; settings in " << settings_file;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ConfigDifferential, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
