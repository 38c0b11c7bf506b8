// SPDX-License-Identifier: MIT
// Where the console finds the plug-in and the emulated codec's ALSA configuration. The build
// sets these; the defaults are the installed layout.
#ifndef C7ECTL_INSTALL_PATHS_H
#define C7ECTL_INSTALL_PATHS_H

#include <unistd.h>

#include <climits>
#include <string>

// Relative to the directory of the c7ectl executable.
#ifndef C7ECTL_PLUGIN_FROM_BINDIR
#define C7ECTL_PLUGIN_FROM_BINDIR "../lib/libvantrel_c7e.so.0"
#endif
#ifndef C7ECTL_EMU_CONF_FROM_BINDIR
#define C7ECTL_EMU_CONF_FROM_BINDIR "../share/vantrel_emu/asound.conf"
#endif
// Absolute paths in the build tree.
#ifndef C7ECTL_BUILD_PLUGIN
#define C7ECTL_BUILD_PLUGIN "libvantrel_c7e.so.0"
#endif
#ifndef C7ECTL_BUILD_EMU_CONF
#define C7ECTL_BUILD_EMU_CONF ""
#endif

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
