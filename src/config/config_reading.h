// SPDX-License-Identifier: MIT
// The reading of the two configuration files, apart from where its results go: config_load stores
// them in the library's record and logs, the console's check collects them. Both run this same
// code, so the check cannot say other than what the library does.
#ifndef VC7E_CONFIG_READING_H
#define VC7E_CONFIG_READING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <jansson.h>

#include "vantrel_c7e/config.h"

namespace vc7e {

// The bound on a configuration file: the shipped one is a few KiB.
inline constexpr size_t config_max_bytes = 1024 * 1024;

// What the reading did with one file.
enum class config_file_use : uint8_t {
    absent,  // no file at the path (or no path): silently not used
    used,    // parsed, and part of the document in force
    refused, // there, but not used: the reason says why
};

struct config_file_outcome {
    const char *path = nullptr; // as given; may be nullptr
    bool is_override = false;
    config_file_use use = config_file_use::absent;
    char reason[224] = {}; // empty when used or absent
    int line = 0;          // Jansson's position of a syntax error, else 0
    int column = 0;
};

// The variant's capabilities that decide which sections are read.
struct config_variant {
    bool has_limiter;
    bool has_vad;
    bool splitted_compressors;
};

// What a line of the reading is about.
enum class config_event : uint8_t {
    file_refused,     // the file exists but cannot be used (read, type, size, syntax)
    no_configuration, // neither file used: built-in defaults
    override_alone,   // no default file: the override alone
    override_applied, // both files: the override merged over the default
    merge_failed,     // the override could not be merged: the default alone
    section_missing,  // a section or object the reading looked for is not there
    no_document,      // nothing to read a section from (no file in force)
    value_refused,    // a key of the wrong type (or an object that is not one)
    element_skipped,  // an enhancement that cannot be read (no name, no memory)
    store_refused,    // an enhancement the list refused (a name it already holds)
    nothing_stored,   // the final warning: no enhancement, or the last one failed
};

// Where in the document in force: "enhancements[element]." + prefix + "." + key, empty parts
// left out. The key is the one whose value was refused, when there is one.
struct config_where {
    long element = -1;
    std::string_view prefix;
    std::string_view key;
};

class config_sink {
  public:
    virtual ~config_sink() = default;
    // One line of the reading; priority -1: the library says nothing (a silent fallback).
    virtual void report(int priority, config_event event, const config_where &where,
                        const char *format, va_list args) = 0;
    // Each file's outcome, the default first, once the document in force is chosen.
    virtual void file(const config_file_outcome &outcome) = 0;
    // Each file's document as parsed, before the merge changes the default's (the library keeps
    // neither).
    virtual void parsed(const config_file_outcome &, const json_t *) {}
    // The document the sections are read from, or nullptr when no file is in force.
    virtual void in_force(const json_t *) {}
    // One enhancement read from the document: the sink takes both heap blocks (released with
    // free) and answers true, or answers false and leaves them to the caller, which logs it.
    virtual bool store(char *name, enhancement *record, size_t index) = 0;
    // Whether an enhancement of that name is held already (by an earlier element or load): a
    // refused duplicate then leaves the enhancements read, not failed.
    virtual bool holds(const char *name) = 0;
};

// Reads the files: limiter and VAD into *limiter and *vad (each only when the variant has it;
// filled with defaults first), every enhancement into the sink. True when the enhancements were
// read as the library counts success (the last element processed was stored).
bool config_read(const char *default_path, const char *override_path, const config_variant &variant,
                 config_sink &sink, limiter_settings *limiter, vad_parameters *vad);

} // namespace vc7e

#endif
