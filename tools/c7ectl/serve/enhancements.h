// SPDX-License-Identifier: MIT
// The enhancements of the configuration that `serve` loads into the library, read from the same
// files and merged the same way (the override over the default), so that the page lists what
// the library can select.
#ifndef C7ECTL_SERVE_ENHANCEMENTS_H
#define C7ECTL_SERVE_ENHANCEMENTS_H

#include <string>
#include <vector>

namespace c7ectl {

struct enhancement_summary {
    std::string name;
    std::string description; // pass filter, compressors, preset EQ
};

struct configuration_files {
    std::string default_path;
    std::string override_path; // may be empty
    std::vector<enhancement_summary> enhancements;
    std::string problem; // why the list is empty, when it is
};

configuration_files read_configuration(const std::string &default_path,
                                       const std::string &override_path);

} // namespace c7ectl

#endif
