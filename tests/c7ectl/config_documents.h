// SPDX-License-Identifier: MIT
// The configuration documents the check's tests use, each with the finding it must give. The
// differential test runs every one of them through the library too.
#ifndef C7ECTL_TEST_CONFIG_DOCUMENTS_H
#define C7ECTL_TEST_CONFIG_DOCUMENTS_H

#include <ostream>
#include <string>

#include "check/config_check.h"

namespace config_documents {

using c7ectl::check_severity;

// One enhancement with everything the library reads, with one key replaced by the case.
inline std::string enhancement_with(const std::string &compression_extra)
{
    // The extra text lands straight after "enabled": true in the low compressor, so it must be
    // empty or begin with a comma: `, "curve": 6` gives {"enabled": true, "curve": 6}. Both
    // compressors are enabled because enabling only one draws a warning of its own.
    return R"({"name": "e", "highlowcutfilter": {"enabled": false},
              "lowCompression": {"crossoverFreq": 200, "compression": {"enabled": true)" +
           compression_extra + R"(}},
              "highCompression": {"crossoverFreq": 200, "compression": {"enabled": true}},
              "presetEQ": {"enabled": false}})";
}

inline std::string document_with(const std::string &compression_extra, const std::string &top = "")
{
    // top goes in before "enhancements", so when not empty it must end with a comma, as in
    // `"limiter": {"enabled": 1},`. The empty vadParameters is there because leaving the section
    // out is itself a warning.
    return R"({"vadParameters": {}, )" + top + R"("enhancements": [)" +
           enhancement_with(compression_extra) + "]}";
}

// The finding is looked up by severity and path together, then its message is searched. Other
// findings may stand beside it, as long as none is more severe.
struct fault_case {
    // Serves as the test's name and, in the differential test, as part of a directory name, so it
    // keeps to letters, digits and underscores and must be unique.
    const char *name;
    // A whole document, not a fragment: it is checked as the default file with no override, and
    // the differential test writes it to disk as it stands.
    std::string text;
    // Also decides the expected status: 2 for an error, otherwise 1.
    check_severity severity;
    // Keys joined by dots, with list positions in brackets from 0. It is empty when the fault is
    // the top level itself.
    std::string path;
    // A part of the message is enough, so wording around it can change; cases mostly pin the range
    // or the consequence.
    std::string message_has;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// fault_case. Without it a failing case would be printed as raw bytes.
inline void PrintTo(const fault_case &c, std::ostream *os) { *os << c.name; }

// Index 0 fits because document_with writes a single enhancement, and the extra text goes into its
// low compressor. It must stay defined before fault_cases, whose initialisers read it.
inline const std::string compression = "enhancements[0].lowCompression.compression";

// Many values sit just past a limit: hangTime 44739243 against 44739242, highPassFreq 24000
// against 23999, and attack 4294967296, which is 2 to the 32nd and one more than 32 bits hold.
// clipSetting is bounded on both sides because its inverse must fit too: 0.05 is small, but its
// inverse is 20, while the lower limit 0.0625 has the inverse 16. A hold of -1 read as unsigned
// 32-bit is 4294967295. Error cases may omit whole sections, since the resulting warnings do not
// change a status of 2.
inline const fault_case fault_cases[] = {
    {"clip_setting_beyond_its_word", document_with("", R"("limiter": {"softClip": {"clipSetting": 99}},)"),
     check_severity::error, "limiter.softClip.clipSetting", "out of its range (above 0.0625 and below 16)"},
    {"clip_setting_whose_inverse_does_not_fit",
     document_with("", R"("limiter": {"softClip": {"clipSetting": 0.05}},)"),
     check_severity::error, "limiter.softClip.clipSetting", "above 0.0625"},
    {"clip_setting_zero", document_with("", R"("limiter": {"softClip": {"clipSetting": 0}},)"),
     check_severity::error, "limiter.softClip.clipSetting", "0 gives an infinite inverse"},
    {"limiter_flag_as_a_number", document_with("", R"("limiter": {"enabled": 1},)"),
     check_severity::error, "limiter.enabled", "ignores the whole \"limiter\" section"},
    {"delay_as_a_real", document_with("", R"("limiter": {"withDelay": {"playDelayMs": 1.5}},)"),
     check_severity::error, "limiter.withDelay.playDelayMs", "must be an integer"},
    {"attack_as_a_word", document_with(R"(, "attack": "fast")"), check_severity::error,
     compression + ".attack", "must be an integer, not \"fast\""},
    {"negative_hang_time", R"({"vadParameters": {"hangTime": -5}, "enhancements": []})",
     check_severity::error, "vadParameters.hangTime", "(0 to 44739242 ms)"},
    {"hang_time_beyond_its_word", R"({"vadParameters": {"hangTime": 44739243}})",
     check_severity::error, "vadParameters.hangTime", "(0 to 44739242 ms)"},
    {"noise_ref_beyond_its_word", R"({"vadParameters": {"noiseRef": 20}})", check_severity::error,
     "vadParameters.noiseRef", "19.31 dB"},
    {"vad_high_pass_above_nyquist", R"({"vadParameters": {"highPassFreq": 24000}})",
     check_severity::error, "vadParameters.highPassFreq", "(1 to 23999 Hz)"},
    {"curve_out_of_the_table", document_with(R"(, "curve": 6)"), check_severity::error,
     compression + ".curve", "VL_ERR_INVALID"},
    {"release_zero", document_with(R"(, "release": 0)"), check_severity::error,
     compression + ".release", "(1 ms or more)"},
    {"negative_hold", document_with(R"(, "hold": -1)"), check_severity::error,
     compression + ".hold", "reads it as the unsigned 4294967295"},
    {"hold_beyond_the_count", document_with(R"(, "hold": 3000)"), check_severity::warning,
     compression + ".hold", "held as 2000 ms"},
    {"post_gain_beyond_its_word", document_with(R"(, "postGain": 24.1)"), check_severity::error,
     compression + ".postGain", "at most 24.08 dB"},
    {"integer_beyond_32_bits", document_with(R"(, "attack": 4294967296)"), check_severity::error,
     compression + ".attack", "32-bit"},
    {"gate_above_the_table", document_with(R"(, "noiseThreshold": 6)"), check_severity::warning,
     compression + ".noiseThreshold", "silences every level"},
    {"crossover_above_nyquist",
     R"({"vadParameters": {}, "enhancements": [{"name": "e", "lowCompression": {"crossoverFreq": 30000}}]})",
     check_severity::error, "enhancements[0].lowCompression.crossoverFreq", "(1 to 23999 Hz)"},
    {"unknown_key", document_with(R"(, "atack": 5)"), check_severity::warning,
     compression + ".atack", "unknown key"},
    {"single_compressor_in_a_split_variant",
     R"({"vadParameters": {}, "enhancements": [{"name": "e", "compression": {}}]})",
     check_severity::warning, "enhancements[0].compression", "split compressors"},
    {"enhancement_without_a_name", R"({"vadParameters": {}, "enhancements": [{"presetEQ": {}}]})",
     check_severity::error, "enhancements[0].name", "skips this enhancement"},
    {"two_enhancements_of_one_name",
     R"({"vadParameters": {}, "enhancements": [{"name": "a"}, {"name": "a"}]})",
     check_severity::warning, "enhancements[1].name", "only one of them"},
    {"both_cut_frequencies",
     R"({"vadParameters": {}, "enhancements": [{"name": "a", "highlowcutfilter": {"enabled": true, "lowCutFreq": 100, "highCutFreq": 8000}}]})",
     check_severity::warning, "enhancements[0].highlowcutfilter", "only the low cut"},
    {"cut_frequency_zero",
     R"({"vadParameters": {}, "enhancements": [{"name": "a", "highlowcutfilter": {"lowCutFreq": 0}}]})",
     check_severity::error, "enhancements[0].highlowcutfilter.lowCutFreq", "-1 (none), or 1 to 23999 Hz"},
    {"only_one_compressor_enabled",
     R"({"vadParameters": {}, "enhancements": [{"name": "a", "lowCompression": {"compression": {"enabled": true}}}]})",
     check_severity::warning, "enhancements[0]", "switches the Compressor off"},
    {"enhancements_missing", R"({"vadParameters": {}})", check_severity::warning, "enhancements",
     "no enhancement can be selected"},
    {"enhancements_not_a_list", R"({"vadParameters": {}, "enhancements": {}})",
     check_severity::error, "enhancements", "must be an array"},
    {"vad_missing", R"({"enhancements": []})", check_severity::warning, "vadParameters",
     "hangTime 500 ms, noiseRef -36 dB, highPassFreq 200 Hz"},
    {"top_level_not_an_object", "[1, 2]", check_severity::error, "", "top level must be an object"},
};


} // namespace config_documents

#endif
