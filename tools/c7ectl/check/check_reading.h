// SPDX-License-Identifier: MIT
// What the check collects while the library's reading runs, shared by the check's rooms: the
// documents as the reading saw them, and the key paths the variant reads.
#ifndef C7ECTL_CHECK_READING_H
#define C7ECTL_CHECK_READING_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jansson.h>

#include "check/config_check.h"
#include "support/json.h"
#include "support/text.h"

namespace c7ectl {

// Held by reference, not copied: the merge changes only the default's own objects, and of those
// the check keeps just the list the override may replace.
struct check_documents {
    bool base = false;          // the default file parsed
    json_ptr base_enhancements; // its "enhancements" before the merge, or null
    json_ptr over;              // the override as parsed, or null
    json_ptr in_force;          // what the sections were read from, or null
    std::string base_path;
    std::string override_path;
};

// "enhancements[3].lowCompression.compression.attack" -> its value in `doc`, or nullptr.
const json_t *value_at(const json_t *doc, std::string_view path);
// The file a value of the document in force came from: the override where it holds the path
// (a whole array, as the merge replaces arrays), else the default.
std::string source_of(const check_documents &docs, std::string_view path);

// Every key path the library reads in this variant below an enhancement element.
std::vector<std::string> element_key_paths(const config_variant &variant);

// The check's own findings on top of the reading: values outside their range, unknown keys,
// keys of blocks this variant lacks, settings that contradict each other, enhancements an
// override drops, repeated keys.
void lint_configuration(check_result &r, const check_documents &docs,
                        const config_variant &variant);

} // namespace c7ectl

#endif
