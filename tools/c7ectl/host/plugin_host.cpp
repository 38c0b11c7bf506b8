// SPDX-License-Identifier: MIT
// Hosts the plug-in as the framework does.
#include "host/plugin_host.h"

#include <dlfcn.h>

#include <utility>

namespace c7ectl {

namespace {

conf_getter own_conf_path = nullptr;
conf_getter own_user_conf_path = nullptr;

} // namespace

conf_getter plugin_conf_getter(bool user) { return user ? own_user_conf_path : own_conf_path; }

std::string plugin_host::load(const std::string &path)
{
    dlerror();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        return "cannot load plug-in '" + path + "': " + (why != nullptr ? why : "unknown error");
    }
    void *entry = dlsym(handle, "vl_vtable_export");
    if (entry == nullptr) {
        dlclose(handle);
        return "plug-in '" + path + "' has no vl_vtable_export";
    }
    handle_ = handle;
    export_ = function_from<vl_vtable_export_fn>(entry);
    path_ = path;
    // The plug-in's own definitions, which the console's executable stands in front of.
    own_conf_path = symbol_as<conf_getter>("dsp_def_get_conf_path");
    own_user_conf_path = symbol_as<conf_getter>("dsp_def_get_user_conf_path");
    return {};
}

std::string plugin_host::unload()
{
    if (handle_ == nullptr)
        return {};
    own_conf_path = nullptr;
    own_user_conf_path = nullptr;
    export_ = nullptr;
    void *handle = std::exchange(handle_, nullptr);
    dlerror();
    if (dlclose(handle) != 0) {
        const char *why = dlerror();
        return "cannot unload plug-in '" + path_ + "': " + (why != nullptr ? why : "unknown error");
    }
    // RTLD_NOLOAD finds the image only when it is still mapped.
    if (void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
        dlclose(still);
        return "plug-in '" + path_ +
               "' stayed loaded after dlclose (its state would carry over into the new life)";
    }
    return {};
}

std::string plugin_host::reload()
{
    const std::string path = path_;
    if (std::string why = unload(); !why.empty())
        return why;
    return load(path);
}

vl_error plugin_host::table_for(const vl_port &port, vl_vtable &table) const
{
    if (export_ == nullptr)
        return VL_ERR_NOT_READY;
    vl_init_vtable(&table);
    return export_(&port, &table);
}

void *plugin_host::symbol(const char *name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

} // namespace c7ectl
