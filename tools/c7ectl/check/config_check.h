// SPDX-License-Identifier: MIT
// Checks a configuration (a default file and an optional override) by running the library's own
// reading of it: the same file rules, the same merge, the same fallbacks. What it reports the
// library will use is what that reading produced; on top it says which values reach the DSP
// other than as meant (the schema's ranges), which keys the library ignores, and where a value
// came from.
#ifndef C7ECTL_CONFIG_CHECK_H
#define C7ECTL_CONFIG_CHECK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jansson.h>

#include "vantrel_c7e/config.h"

namespace c7ectl {

// note: worth knowing, changes nothing; warning: the library logs a warning or does something
// the integrator probably did not mean; error: the value is refused, ignored or cannot reach the
// DSP as written.
enum class check_severity { note, warning, error };

const char *severity_name(check_severity severity);

struct check_finding {
    check_severity severity = check_severity::note;
    std::string path;    // key path in the document in force: "limiter.softClip.clipSetting",
                         // "enhancements[1].lowCompression.compression.attack"; empty: the file
    std::string message; // one sentence, no trailing full stop
    std::string source;  // the file the value (or the fault) came from, else empty
    int line = 0;        // where Jansson gives one (syntax errors): 1-based line and column
    int column = 0;
    std::string logged; // the line the library logs for it, when it logs one
};

// The variant's capabilities that decide which keys are read (the plug-in's dsp_def getters).
struct config_variant {
    bool has_limiter = true;
    bool has_limiter_with_delay = false;
    bool splitted_compressors = true;
    bool has_vad = true;
};

struct session;
// The hosted plug-in's variant (its dsp_def getters); this library's where it lacks them.
config_variant variant_of(const session &s);

// What the library did with one file.
enum class file_use { absent, used, refused };

struct file_verdict {
    std::string path;
    bool is_override = false;
    file_use use = file_use::absent;
    std::string reason; // why it was refused
    int line = 0;
    int column = 0;
};

const char *use_name(file_use use);
// {"path", "role": "default"|"override", "use", "reason" when refused, "line"/"column" when given}
json_t *file_verdict_json(const file_verdict &file);

// One enhancement as the library stores it: the record selecting it hands to DSP control.
struct enhancement_summary {
    std::string name;
    size_t index = 0; // in the "enhancements" array
    enhancement settings{};
};

struct check_result {
    std::vector<check_finding> findings;
    std::vector<file_verdict> files;  // the default, then the override when one is named
    bool parsed = false;              // a document is in force
    std::shared_ptr<json_t> document; // the document in force, as the library read it
    // The document in force, 4-space indented (made when asked: a large file's is large).
    std::string merged_json() const;
    // What the library will use: its limiter and VAD records and every enhancement it stores.
    limiter_settings limiter{};
    vad_parameters vad{};
    std::vector<enhancement_summary> enhancements;
    config_variant variant; // the variant it was read for

    size_t count(check_severity severity) const;
    // 0 clean (notes only), 1 warnings, 2 errors.
    int status() const;
};

// Reads the files (an empty override path: none) as the library does. A named file that is not
// there is an error here: the library would silently run without it.
check_result check_config_files(const std::string &path, const std::string &override_path,
                                const config_variant &variant = {});

// One document to check from a text: its label (a file name) and its text; absent when there is
// no such file. Written to a temporary directory under its label, then checked as a file.
struct config_text {
    std::string label;
    std::string text;
    bool present = false;
};
check_result check_config_texts(const config_text &base, const config_text &override_doc,
                                const config_variant &variant = {});

// "error: limiter.softClip.clipSetting: ..." lines, one per finding.
std::string format_findings(const check_result &result);
// Which file is in force, used or refused and why, one line each.
std::string format_files(const check_result &result);
// What the library will use: the limiter, the VAD and one paragraph per enhancement.
std::string format_settings(const check_result &result);
// The whole result as JSON: {"status", "files", "findings", "limiter", "vadParameters",
// "enhancements", "merged"}; the settings under the configuration's own key names.
std::string check_result_json(const check_result &result);

} // namespace c7ectl

#endif
