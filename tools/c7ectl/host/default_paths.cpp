// SPDX-License-Identifier: MIT
// Where the console looks for the plug-in and the emulated codec's library and ALSA
// configuration. Built
// twice: the console in the build tree knows the build tree's files, the installed console
// knows only the installed layout, relative to its own directory.
#include "host/default_paths.h"

namespace c7ectl {

#if defined(C7ECTL_PLUGIN_FROM_BINDIR) && defined(C7ECTL_EMU_CONF_FROM_BINDIR) &&                  \
    defined(C7ECTL_EMU_LIBRARY_FROM_BINDIR)

std::string default_plugin_path() { return executable_dir() + "/" C7ECTL_PLUGIN_FROM_BINDIR; }

std::string default_emulator_config() { return executable_dir() + "/" C7ECTL_EMU_CONF_FROM_BINDIR; }

std::string default_emulator_library()
{
    return executable_dir() + "/" C7ECTL_EMU_LIBRARY_FROM_BINDIR;
}

// The installed library has its installed configuration; there is no tree to fall back to.
std::string default_tree_config() { return {}; }

#elif defined(C7ECTL_BUILD_PLUGIN) && defined(C7ECTL_BUILD_EMU_CONF) &&                            \
    defined(C7ECTL_BUILD_EMU_LIBRARY) && defined(C7ECTL_TREE_CONF)

std::string default_plugin_path() { return C7ECTL_BUILD_PLUGIN; }

std::string default_emulator_config() { return C7ECTL_BUILD_EMU_CONF; }

std::string default_emulator_library() { return C7ECTL_BUILD_EMU_LIBRARY; }

std::string default_tree_config() { return C7ECTL_TREE_CONF; }

#else
#error "the build names the plug-in and the emulator's library and configuration of this console"
#endif

} // namespace c7ectl
