// SPDX-License-Identifier: MIT
// Checks a configuration (a default file and an optional override) as the library will read it:
// JSON syntax, the type and range of every key, values whose DSP words would fall outside their
// format, unknown keys; gives the merged result and what each enhancement sets.
#ifndef C7ECTL_CONFIG_CHECK_H
#define C7ECTL_CONFIG_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace c7ectl {

// note: worth knowing, changes nothing; warning: the library logs a warning or does something
// the integrator probably did not mean; error: the value is refused, ignored or cannot reach the
// DSP as written.
enum class check_severity { note, warning, error };

const char *severity_name(check_severity severity);

struct check_finding {
    check_severity severity = check_severity::note;
    std::string path;    // key path in the merged document: "limiter.softClip.clipSetting",
                         // "enhancements[1].lowCompression.compression.attack"; empty: the file
    std::string message; // one sentence, no trailing full stop
    std::string source;  // the file (or label) of a syntax error, else empty
    int line = 0;        // syntax errors: 1-based line and column, else 0
    int column = 0;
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

struct compressor_summary {
    bool enabled = false;
    int32_t curve = 2;
    int32_t attack_ms = 500;
    int64_t hold_ms = 10;
    int64_t release_ms = 1000;
    double noise_threshold_db = -144.0;
    double pre_gain_db = 0.0;
    double post_gain_db = 0.0;
    int32_t crossover_hz = 167; // split compressors only
};

// What selecting one enhancement sets, with the library's defaults where a key is missing or
// unusable.
struct enhancement_summary {
    std::string name;
    size_t index = 0;
    bool pass_filter_enabled = false;
    int32_t low_cut_hz = -1;
    int32_t high_cut_hz = -1;
    compressor_summary low;
    compressor_summary high;
    bool preset_eq_enabled = false;
};

struct check_result {
    std::vector<check_finding> findings;
    bool parsed = false;     // both documents read and merged; merged_json is set
    std::string merged_json; // the effective document, 4-space indented
    std::vector<enhancement_summary> enhancements;

    size_t count(check_severity severity) const;
    // 0 clean (notes only), 1 warnings, 2 errors.
    int status() const;
};

// One document to check: its label (a path) and its text; absent when there is no such file.
struct config_text {
    std::string label;
    std::string text;
    bool present = false;
};

check_result check_config_texts(const config_text &base, const config_text &override_doc,
                                const config_variant &variant = {});
// Reads the files (an empty override path: none) and checks them. A named file that cannot be
// read, or is not a regular file, is an error.
check_result check_config_files(const std::string &path, const std::string &override_path,
                                const config_variant &variant = {});

// "error: limiter.softClip.clipSetting: ..." lines, one per finding.
std::string format_findings(const check_result &result);
// "music: pass filter ...; low compressor ...", one paragraph per enhancement.
std::string format_enhancements(const check_result &result);
// The whole result as JSON: {"status", "findings": [{severity, path, message, source, line,
// column}], "enhancements": [...], "merged": {...}}.
std::string check_result_json(const check_result &result);

} // namespace c7ectl

#endif
