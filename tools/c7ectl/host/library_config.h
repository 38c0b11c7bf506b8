// SPDX-License-Identifier: MIT
// The hosted library's configuration as the library itself records it: the files its last load
// used or refused (it reports them to its host), and the pair of files the console starts it on
// (--config, --config-override) in place of the paths its definition names.
#ifndef C7ECTL_LIBRARY_CONFIG_H
#define C7ECTL_LIBRARY_CONFIG_H

#include <string>
#include <vector>

#include "check/config_check.h"

namespace c7ectl {

struct library_config_record {
    unsigned loads = 0;              // configuration loads reported so far
    std::vector<file_verdict> files; // of the last load: the default, then the override
};

const library_config_record &library_config();
// A library loaded afresh has loaded nothing yet.
void forget_library_config();
// From the library's report (the executable's vc7e_host_config_file).
void note_library_config_file(const char *path, bool is_override, int use, const char *reason,
                              int line, int column);

// The files the library's definition names while the console hosts it: the pair given, or the
// plug-in's own (asked through `own` when no pair is set). An empty override: none.
void set_config_pair(const std::string &default_path, const std::string &override_path);
bool config_pair_set();
const char *library_conf_path(bool user, const char *(*own)());

// "conf/c7e.json: used; /etc/...: refused (reason): the default stays in force alone".
std::string describe_library_config(const library_config_record &record);

} // namespace c7ectl

#endif
