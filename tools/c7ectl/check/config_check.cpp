// SPDX-License-Identifier: MIT
// The check runs the library's reading (config_read, the code config_load runs) with a sink of
// its own: every line the library would log becomes a finding, every enhancement the library
// would store becomes the summary, and every file's outcome is the library's verdict.
#include "check/config_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "check/check_reading.h"
#include "config/config_reading.h"
#include "config/config_schema.h"
#include "cutils/list.h"

namespace c7ectl {

namespace {

namespace names = vc7e::config_names;

std::string full_path(const vc7e::config_where &where)
{
    std::string path;
    auto add = [&](std::string_view part) {
        if (part.empty())
            return;
        if (!path.empty())
            path += '.';
        path += part;
    };
    if (where.element >= 0)
        path = std::string(names::enhancements) + "[" + std::to_string(where.element) + "]";
    add(where.prefix);
    add(where.key);
    return path;
}

// The section whose fallback applies at a path: the innermost one the path passes through.
const vc7e::config_section *section_at(std::string_view path)
{
    const vc7e::config_section *found = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('.', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        part = part.substr(0, part.find('['));
        for (const auto &section : vc7e::config_sections)
            if (section.path == part)
                found = &section;
        start = end + 1;
    }
    return found;
}

const char *kind_of(const json_t *value)
{
    switch (json_typeof(value)) {
    case JSON_OBJECT:
        return "an object";
    case JSON_ARRAY:
        return "an array";
    case JSON_STRING:
        return "a string";
    case JSON_INTEGER:
        return "an integer";
    case JSON_REAL:
        return "a real number";
    case JSON_TRUE:
    case JSON_FALSE:
        return "a boolean";
    case JSON_NULL:
        return "null";
    }
    return "a value";
}

std::string json_text(const json_t *value)
{
    return json_text_with(value, JSON_ENCODE_ANY | JSON_COMPACT, "?");
}

template <typename Record, size_t N>
const vc7e::config_key<Record> *key_named(const std::array<vc7e::config_key<Record>, N> &keys,
                                          std::string_view path)
{
    for (const auto &k : keys)
        if (k.path == path)
            return &k;
    return nullptr;
}

// What a refused value should have been, from the schema: "a boolean", "an integer", ...;
// a path that names no key is one of the objects the reading looks into.
std::string expected_kind(const vc7e::config_where &where)
{
    std::optional<vc7e::config_kind> kind;
    auto take = [&](const auto *k) {
        if (k != nullptr)
            kind = k->kind;
    };
    if (where.prefix.ends_with(names::compression))
        take(key_named(vc7e::config_compression_keys, where.key));
    else if (where.element >= 0)
        take(key_named(vc7e::config_enhancement_keys, where.key));
    else {
        take(key_named(vc7e::config_limiter_keys, where.key));
        take(key_named(vc7e::config_vad_keys, where.key));
    }
    if (!kind)
        return "an object";
    switch (*kind) {
    case vc7e::config_kind::boolean:
        return "true or false";
    case vc7e::config_kind::integer:
        return "an integer";
    case vc7e::config_kind::number:
        return "a number";
    case vc7e::config_kind::string:
        return "a string";
    }
    return "a value";
}

// The defaults a missing section leaves in force, from the schema.
template <typename Record, size_t N>
std::string defaults_below(const std::array<vc7e::config_key<Record>, N> &keys,
                           std::string_view prefix)
{
    std::string text;
    for (const auto &k : keys) {
        if (!prefix.empty() && !k.path.starts_with(std::string(prefix) + "."))
            continue;
        if (!text.empty())
            text += ", ";
        text += std::string(k.name()) + " ";
        if (k.kind == vc7e::config_kind::boolean)
            text += k.default_value != 0 ? "true" : "false";
        else
            text += printf_string("%g", k.default_value) +
                    (k.unit.empty() ? "" : " " + std::string(k.unit));
    }
    return text;
}

std::string defaults_of_section(std::string_view section)
{
    if (section == names::vad)
        return defaults_below(vc7e::config_vad_keys, section);
    if (section == names::compression)
        return defaults_below(vc7e::config_compression_keys, {});
    if (section == names::pass_filter || section == names::preset_eq)
        return defaults_below(vc7e::config_enhancement_keys, section);
    if (section == names::low_compression || section == names::high_compression)
        return defaults_below(vc7e::config_enhancement_keys, section) + ", a compressor of " +
               defaults_below(vc7e::config_compression_keys, {});
    return {};
}

// Made once per section: a large file misses the same sections many times.
const std::string &missing_message(std::string_view path)
{
    static std::map<std::string, std::string, std::less<>> made;
    const std::string_view section = path.substr(path.rfind('.') + 1);
    auto found = made.find(section);
    if (found == made.end()) {
        const vc7e::config_section *known = section_at(section);
        const std::string defaults = defaults_of_section(section);
        found =
            made.emplace(std::string(section),
                         "missing: " +
                             std::string(known != nullptr ? known->when_missing : "the defaults") +
                             (defaults.empty() ? "" : " (" + defaults + ")"))
                .first;
    }
    return found->second;
}

std::string consequence(const vc7e::config_section *section)
{
    using vc7e::config_on_mistyped;
    if (section == nullptr)
        return "the library uses its defaults";
    switch (section->on_mistyped) {
    case config_on_mistyped::whole_section_defaults:
        return "the library ignores the whole \"" + std::string(section->path) +
               "\" section and puts every default back";
    case config_on_mistyped::stop_keep_earlier:
        return "the library stops reading \"" + std::string(section->path) +
               "\" there: keys before it keep their values, the rest their defaults";
    case config_on_mistyped::stop_keep_earlier_silent:
        return "the library stops reading \"" + std::string(section->path) +
               "\" there, without a message: keys before it keep their values, the rest their "
               "defaults";
    case config_on_mistyped::skip_element:
        return "the library skips this enhancement";
    }
    return {};
}

class check_sink final : public vc7e::config_sink {
  public:
    check_sink(check_result &result, check_documents &docs) : r_(result), docs_(docs)
    {
        list_ = cu_list_new();
        if (list_ != nullptr) {
            cu_list_register_destroy_key_func(list_, free);
            cu_list_register_destroy_value_func(list_, free);
        }
    }
    ~check_sink() override { cu_list_free(list_); }
    check_sink(const check_sink &) = delete;
    check_sink &operator=(const check_sink &) = delete;

    void report(int priority, vc7e::config_event event, const vc7e::config_where &where,
                const char *format, va_list args) override
    {
        const std::string text = vprintf_string(format, args);
        check_finding f;
        f.path = full_path(where);
        const std::string &path = f.path;
        if (priority >= 0)
            f.logged = text;
        using vc7e::config_event;
        switch (event) {
        case config_event::file_refused:
        case config_event::override_applied:
        case config_event::no_document:
            return; // the file's verdict says it
        case config_event::no_configuration:
            if (std::strstr(text.c_str(), "No configurations found") == nullptr)
                return; // one finding for the pair of lines
            f.severity = check_severity::warning;
            f.message = "no file is in force: the library runs on its built-in defaults and no "
                        "enhancement can be selected";
            break;
        case config_event::override_alone:
            f.severity = check_severity::warning;
            f.message = "no default file in force: the library uses the override alone";
            f.source = docs_.override_path;
            break;
        case config_event::merge_failed:
            f.severity = check_severity::error;
            f.message = "the override cannot be merged (both documents must be objects): the "
                        "library uses the default alone";
            f.source = docs_.override_path;
            break;
        case config_event::section_missing: {
            if (docs_.in_force == nullptr)
                return; // no file in force: that finding says it
            f.severity = check_severity::warning;
            f.message = missing_message(path);
            f.source = source_of(docs_, path);
            break;
        }
        case config_event::value_refused: {
            f.severity = check_severity::error;
            const json_t *value = value_at(docs_.in_force.get(), path);
            const std::string what = value != nullptr
                                         ? expected_kind(where) + ", not " +
                                               (json_is_object(value) || json_is_array(value)
                                                    ? std::string(kind_of(value))
                                                    : json_text(value))
                                         : expected_kind(where);
            f.message = (path.empty() ? "the top level must be " : "must be ") + what + "; " +
                        (path.empty() ? std::string("the library finds none of its keys")
                                      : consequence(section_at(path)));
            f.source = source_of(docs_, path);
            break;
        }
        case config_event::element_skipped:
            f.severity = check_severity::error;
            f.message = where.key == names::enhancement_name
                            ? "missing or not a string: the library skips this enhancement"
                            : "the library skips this enhancement";
            f.source = source_of(docs_, path);
            break;
        case config_event::store_refused:
            f.severity = check_severity::warning;
            f.message = "the name of an earlier enhancement: only one of them can be selected "
                        "(the library keeps the first and refuses this one)";
            f.source = source_of(docs_, path);
            break;
        case config_event::nothing_stored:
            if (docs_.in_force == nullptr)
                return;
            f.severity = check_severity::warning;
            f.message = "the library logs its configuration warning: no enhancement, or the last "
                        "one could not be stored";
            break;
        }
        r_.findings.push_back(std::move(f));
    }

    void file(const vc7e::config_file_outcome &outcome) override
    {
        if (outcome.path == nullptr)
            return;
        file_verdict v;
        v.path = outcome.path;
        v.is_override = outcome.is_override;
        v.use = static_cast<file_use>(outcome.use);
        v.reason = outcome.reason;
        v.line = outcome.line;
        v.column = outcome.column;
        r_.files.push_back(std::move(v));
    }

    void parsed(const vc7e::config_file_outcome &outcome, const json_t *doc) override
    {
        json_t *held = const_cast<json_t *>(doc);
        if (outcome.is_override) {
            docs_.over.reset(json_incref(held));
        } else {
            docs_.base = true;
            docs_.base_enhancements.reset(json_incref(json_object_get(held, names::enhancements)));
        }
    }

    void in_force(const json_t *doc) override
    {
        docs_.in_force.reset(json_incref(const_cast<json_t *>(doc)));
    }

    bool store(char *name, enhancement *record, size_t index) override
    {
        if (!cu_list_add_key(list_, name, record))
            return false;
        r_.enhancements.push_back({name, index, *record});
        return true;
    }

    bool holds(const char *name) override
    {
        void *value = nullptr;
        return list_ != nullptr && cu_list_get_key(list_, name, &value);
    }

  private:
    check_result &r_;
    check_documents &docs_;
    cu_list *list_ = nullptr;
};

// The verdict on each file, as findings: a file the library does not use is an error, and says
// which file is in force instead.
void file_findings(check_result &r)
{
    const file_verdict *base = nullptr;
    for (const auto &f : r.files)
        if (!f.is_override)
            base = &f;
    std::vector<check_finding> found;
    for (const auto &f : r.files) {
        check_finding finding;
        finding.source = f.path;
        finding.severity = check_severity::error;
        if (f.use == file_use::absent) {
            finding.message = "no such file: the library runs without it";
        } else if (f.use == file_use::refused) {
            finding.line = f.line;
            finding.column = f.column;
            const bool base_in_force =
                f.is_override && base != nullptr && base->use == file_use::used;
            finding.message =
                "refused (" + f.reason + "): " +
                (base_in_force ? "the default file " + base->path + " stays in force alone"
                               : std::string("the library does not use it"));
        } else {
            continue;
        }
        found.push_back(std::move(finding));
    }
    r.findings.insert(r.findings.begin(), found.begin(), found.end());
}

} // namespace

const char *severity_name(check_severity severity)
{
    switch (severity) {
    case check_severity::note:
        return "note";
    case check_severity::warning:
        return "warning";
    case check_severity::error:
        return "error";
    }
    return "?";
}

const char *use_name(file_use use)
{
    switch (use) {
    case file_use::absent:
        return "absent";
    case file_use::used:
        return "used";
    case file_use::refused:
        return "refused";
    }
    return "?";
}

std::string check_result::merged_json() const
{
    if (document == nullptr)
        return {};
    return json_text_with(document.get(), JSON_INDENT(4) | JSON_ENCODE_ANY, "");
}

size_t check_result::count(check_severity severity) const
{
    size_t n = 0;
    for (const auto &f : findings)
        n += f.severity == severity ? 1 : 0;
    return n;
}

int check_result::status() const
{
    if (count(check_severity::error) != 0)
        return 2;
    return count(check_severity::warning) != 0 ? 1 : 0;
}

const json_t *value_at(const json_t *doc, std::string_view path)
{
    const json_t *value = doc;
    while (value != nullptr && !path.empty()) {
        const size_t dot = path.find('.');
        std::string_view step = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        const size_t bracket = step.find('[');
        const std::string_view name = step.substr(0, bracket);
        value = json_object_getn(value, name.data(), name.size());
        if (bracket != std::string_view::npos && value != nullptr)
            value = json_array_get(value, std::strtoul(step.data() + bracket + 1, nullptr, 10));
    }
    return value;
}

std::string source_of(const check_documents &docs, std::string_view path)
{
    if (docs.over != nullptr) {
        if (!docs.base)
            return docs.override_path;
        const std::string_view head = path.substr(0, path.find('['));
        if (value_at(docs.over.get(), head == names::enhancements ? head : path) != nullptr)
            return docs.override_path;
    }
    return docs.base ? docs.base_path : std::string{};
}

std::vector<std::string> element_key_paths(const config_variant &variant)
{
    std::vector<std::string> paths{names::enhancement_name};
    // Without split compressors the element has no lowCompression or highCompression object.
    for (const auto &k : vc7e::config_enhancement_keys)
        if (variant.splitted_compressors ||
            !(vc7e::config_path_below(k.path, names::low_compression) ||
              vc7e::config_path_below(k.path, names::high_compression)))
            paths.emplace_back(k.path);
    const std::string compression = std::string(names::compression) + ".";
    const std::vector<std::string> compressors =
        variant.splitted_compressors
            ? std::vector<std::string>{std::string(names::low_compression) + "." + compression,
                                       std::string(names::high_compression) + "." + compression}
            : std::vector<std::string>{compression};
    for (const auto &prefix : compressors)
        for (const auto &k : vc7e::config_compression_keys)
            paths.push_back(prefix + std::string(k.path));
    return paths;
}

check_result check_config_files(const std::string &path, const std::string &override_path,
                                const config_variant &variant)
{
    check_result r;
    r.variant = variant;
    check_documents docs;
    docs.base_path = path;
    docs.override_path = override_path;
    {
        check_sink sink(r, docs);
        const vc7e::config_variant v{variant.has_limiter, variant.has_vad,
                                     variant.splitted_compressors};
        vc7e::config_read(path.c_str(), override_path.empty() ? nullptr : override_path.c_str(), v,
                          sink, &r.limiter, &r.vad);
    }
    file_findings(r);
    if (docs.in_force != nullptr) {
        r.parsed = true;
        lint_configuration(r, docs, variant);
        r.document.reset(docs.in_force.release(), json_decref);
    }
    return r;
}

check_result check_config_texts(const config_text &base, const config_text &override_doc,
                                const config_variant &variant)
{
    char dir_template[] = "/tmp/c7ectl-check.XXXXXX";
    const char *dir = mkdtemp(dir_template);
    if (dir == nullptr) {
        check_result failed;
        failed.findings.push_back(
            {check_severity::error,
             "",
             std::string("cannot make a temporary directory: ") + std::strerror(errno),
             {},
             0,
             0,
             {}});
        return failed;
    }
    auto place = [&](const config_text &doc, const char *fallback) {
        const std::string name =
            std::filesystem::path(doc.label.empty() ? fallback : doc.label).filename().string();
        const std::string file = std::string(dir) + "/" + name;
        if (doc.present)
            std::ofstream(file, std::ios::binary) << doc.text;
        return file;
    };
    const std::string base_file = place(base, "base.json");
    const std::string over_file =
        override_doc.present ? place(override_doc, "override.json") : std::string{};
    check_result r = check_config_files(base_file, over_file, variant);
    std::filesystem::remove_all(dir);
    // Name the documents by their labels, not by where they were put.
    auto relabel = [&](std::string &text) {
        if (text == base_file)
            text = base.label;
        else if (!over_file.empty() && text == over_file)
            text = override_doc.label;
    };
    for (auto &f : r.findings)
        relabel(f.source);
    for (auto &f : r.files)
        relabel(f.path);
    return r;
}

} // namespace c7ectl
