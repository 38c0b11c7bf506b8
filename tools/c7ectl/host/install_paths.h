// SPDX-License-Identifier: MIT
// The directory of the running console, from which the installed console finds the plug-in and
// the emulated codec's ALSA configuration (default_paths.cpp).
#ifndef C7ECTL_INSTALL_PATHS_H
#define C7ECTL_INSTALL_PATHS_H

#include <unistd.h>

#include <climits>
#include <string>

namespace c7ectl {

// The directory of the running c7ectl executable, or empty when it cannot be read.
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

} // namespace c7ectl

#endif
