// SPDX-License-Identifier: MIT
// Hosts the plug-in as the framework does: dlopen by path, vl_vtable_export by dlsym, a table
// per port, the slots called through the tables.
#ifndef C7ECTL_PLUGIN_HOST_H
#define C7ECTL_PLUGIN_HOST_H

#include <string>

#include "vantrel/common.h"

namespace c7ectl {

class plugin_host {
  public:
    plugin_host() = default;
    plugin_host(const plugin_host &) = delete;
    plugin_host &operator=(const plugin_host &) = delete;
    // The plug-in stays loaded until the process ends, as it does in the framework: its ALSA
    // handles are released by the table's free member, not by unloading.
    ~plugin_host() = default;

    // Empty result on success, else what went wrong.
    std::string load(const std::string &path);
    bool loaded() const { return export_ != nullptr; }
    const std::string &path() const { return path_; }

    vl_error table_for(const vl_port &port, vl_vtable &table) const;
    // Further exported names of the plug-in (for instance config_load), or nullptr.
    void *symbol(const char *name) const;

  private:
    void *handle_ = nullptr;
    vl_vtable_export_fn export_ = nullptr;
    std::string path_;
};

// The plug-in's own dsp_def_get_conf_path (user: dsp_def_get_user_conf_path) once one is
// loaded, else nullptr: the paths its definition names.
using conf_getter = const char *(*)();
conf_getter plugin_conf_getter(bool user);

// The plug-in next to this executable (installed layout) or the one built with it.
std::string default_plugin_path();

} // namespace c7ectl

#endif
