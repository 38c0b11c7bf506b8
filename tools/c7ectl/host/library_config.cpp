// SPDX-License-Identifier: MIT
// The hosted library's record of its configuration files, and the pair it is started on.
#include "host/library_config.h"

namespace c7ectl {

namespace {

library_config_record record;
bool pair_set = false;
std::string pair_default;
std::string pair_override;

} // namespace

const library_config_record &library_config() { return record; }

void forget_library_config() { record = library_config_record{}; }

void note_library_config_file(const char *path, bool is_override, int use, const char *reason,
                              int line, int column)
{
    // The default comes first: it opens the report of a new load.
    if (!is_override) {
        ++record.loads;
        record.files.clear();
    }
    if (path == nullptr || *path == '\0')
        return;
    file_verdict v;
    v.path = path;
    v.is_override = is_override;
    v.use = use == 1 ? file_use::used : use == 2 ? file_use::refused : file_use::absent;
    v.reason = reason != nullptr ? reason : "";
    v.line = line;
    v.column = column;
    record.files.push_back(std::move(v));
}

void set_config_pair(const std::string &default_path, const std::string &override_path)
{
    pair_set = true;
    pair_default = default_path;
    pair_override = override_path;
}

bool config_pair_set() { return pair_set; }

const char *library_conf_path(bool user, const char *(*own)())
{
    if (pair_set)
        return user ? pair_override.c_str() : pair_default.c_str();
    return own != nullptr ? own() : nullptr;
}

std::string describe_library_config(const library_config_record &r)
{
    if (r.loads == 0)
        return "(not loaded yet)";
    std::string text;
    bool base_used = false;
    for (const auto &f : r.files) {
        if (!text.empty())
            text += "; ";
        text += (f.is_override ? "override " : "") + f.path + ": " + use_name(f.use);
        if (f.use == file_use::refused)
            text += " (" + f.reason + ")";
        if (!f.is_override)
            base_used = f.use == file_use::used;
        if (f.is_override && f.use == file_use::refused)
            text += base_used ? ", the default file is in force alone" : ", no file is in force";
    }
    bool any_used = false;
    for (const auto &f : r.files)
        any_used = any_used || f.use == file_use::used;
    if (!any_used)
        text += std::string(text.empty() ? "" : "; ") + "built-in defaults (no file in force)";
    if (r.loads > 1)
        text += " (load " + std::to_string(r.loads) +
                "; the enhancements of earlier loads stay, a name loaded again keeps its first "
                "settings)";
    return text;
}

} // namespace c7ectl
