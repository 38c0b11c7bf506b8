// SPDX-License-Identifier: MIT
// Where the console finds the plug-in, the emulated codec's library and ALSA configuration, its
// own helpers (the serve program and the line editor module) and the source tree's
// configuration. Defined in default_paths.cpp, which each executable builds
// with its own layout (the build tree's, or the installed one relative to its own directory),
// so only the executables call these; the rooms are handed the paths they need.
#ifndef C7ECTL_DEFAULT_PATHS_H
#define C7ECTL_DEFAULT_PATHS_H

#include <unistd.h>

#include <climits>
#include <string>

namespace c7ectl {

// The directory of the running executable (c7ectl, or the serve program), or empty when it cannot be read.
inline std::string executable_dir()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    buffer[n] = '\0';
    std::string path(buffer);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The plug-in next to this executable (installed layout) or the one built with it.
std::string default_plugin_path();
// The emulator's ALSA configuration next to this executable (installed) or in the build tree.
std::string default_emulator_config();
// The emulator's library (libvantrel_emu), the same way.
std::string default_emulator_library();
// The program `c7ectl serve` executes (the tuning page), installed or built with the console.
std::string default_serve_program();
// The prompt's line editor module, the same way.
std::string default_line_editor();
// The source tree's configuration for the console in the build tree; empty when installed.
std::string default_tree_config();

} // namespace c7ectl

#endif
