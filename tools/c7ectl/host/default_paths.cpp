// SPDX-License-Identifier: MIT
// Where the console looks for the plug-in, the emulated codec's library and ALSA
// configuration, and its own helpers. Built once for each executable: one in the build tree
// knows the build tree's files, an installed one knows only the installed layout, relative to
// the directory it is installed in (tools/CMakeLists.txt, c7ectl_installed_paths).
#include "host/default_paths.h"

#include <filesystem>

namespace c7ectl {

#if defined(C7ECTL_PLUGIN_FROM_HERE) && defined(C7ECTL_EMU_CONF_FROM_HERE) &&                      \
    defined(C7ECTL_EMU_LIBRARY_FROM_HERE) && defined(C7ECTL_SERVE_FROM_HERE) &&                    \
    defined(C7ECTL_LINE_EDITOR_FROM_HERE)

namespace {

// A path relative to the executable's directory, as the user reads it: /usr/lib/..., not
// /usr/libexec/vantrel-c7e/../../lib/... (the programs live in different directories).
std::string beside_executable(const char *relative)
{
    return (std::filesystem::path(executable_dir()) / relative).lexically_normal().string();
}

} // namespace

std::string default_plugin_path() { return beside_executable(C7ECTL_PLUGIN_FROM_HERE); }

std::string default_emulator_config() { return beside_executable(C7ECTL_EMU_CONF_FROM_HERE); }

std::string default_emulator_library() { return beside_executable(C7ECTL_EMU_LIBRARY_FROM_HERE); }

std::string default_serve_program() { return beside_executable(C7ECTL_SERVE_FROM_HERE); }

std::string default_line_editor() { return beside_executable(C7ECTL_LINE_EDITOR_FROM_HERE); }

// The installed library has its installed configuration; there is no tree to fall back to.
std::string default_tree_config() { return {}; }

#elif defined(C7ECTL_BUILD_PLUGIN) && defined(C7ECTL_BUILD_EMU_CONF) &&                            \
    defined(C7ECTL_BUILD_EMU_LIBRARY) && defined(C7ECTL_BUILD_SERVE) &&                            \
    defined(C7ECTL_BUILD_LINE_EDITOR) && defined(C7ECTL_TREE_CONF)

std::string default_plugin_path() { return C7ECTL_BUILD_PLUGIN; }

std::string default_emulator_config() { return C7ECTL_BUILD_EMU_CONF; }

std::string default_emulator_library() { return C7ECTL_BUILD_EMU_LIBRARY; }

std::string default_serve_program() { return C7ECTL_BUILD_SERVE; }

std::string default_line_editor() { return C7ECTL_BUILD_LINE_EDITOR; }

std::string default_tree_config() { return C7ECTL_TREE_CONF; }

#else
#error "the build names the plug-in, the emulator's library and configuration and the helpers"
#endif

} // namespace c7ectl
