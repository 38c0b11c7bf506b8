// SPDX-License-Identifier: MIT
// The configuration `serve` loads into the library, as the console's `check` reads it: the
// enhancements the page lists and the findings it shows.
#ifndef C7ECTL_SERVE_CHECK_VIEW_H
#define C7ECTL_SERVE_CHECK_VIEW_H

#include <string>
#include <vector>

#include "check/config_check.h"
#include "commands/session.h"

namespace c7ectl {

struct configuration_in_use {
    std::string default_path;
    std::string override_path; // may be empty
    check_result check;
    // What the library itself reported of the files it loaded at start.
    std::string in_force;
    std::vector<file_verdict> library_files;
    // What the hosted variant reads (a key it does not read is no field of the page's form).
    config_variant variant;
    // One line per enhancement: what selecting it sets.
    std::vector<std::pair<std::string, std::string>> enhancements;
};

// On the worker thread: asks the plug-in for its variant and checks the files.
configuration_in_use check_configuration(session &s, const std::string &default_path,
                                         const std::string &override_path);

} // namespace c7ectl

#endif
