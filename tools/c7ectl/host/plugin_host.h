// SPDX-License-Identifier: MIT
// Hosts the plug-in as the framework does: dlopen by path, vl_vtable_export by dlsym, a table
// per port, the slots called through the tables.
#ifndef C7ECTL_PLUGIN_HOST_H
#define C7ECTL_PLUGIN_HOST_H

#include <cstring>
#include <string>
#include <type_traits>

#include "vantrel/common.h"

namespace c7ectl {

// What dlsym found, as the function it names, or nullptr. POSIX guarantees that the data
// pointer converts; memcpy says so without a cast the compiler warns about.
template <typename Fn> Fn function_from(void *entry)
{
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                  "a function pointer type");
    Fn fn = nullptr;
    if (entry != nullptr)
        std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}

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
    // Names the plug-in without loading it. The console loads it for the first command that
    // calls the library (load_chosen): a request on the card alone (`controls set`, as
    // `amixer cset`) then costs no plug-in, nor the libraries it maps.
    void choose(const std::string &path) { path_ = path; }
    // Loads the chosen plug-in unless it is loaded: empty on success, else what went wrong.
    std::string load_chosen() { return loaded() ? std::string{} : load(path_); }
    // Unloads the plug-in (after its free) and loads the same file again, as a board's restart
    // does: the library lives one life per process image, so a second life needs a fresh one.
    // Fails when the dynamic linker kept the old image (a reference the console does not hold,
    // or a library marked not to be unloaded), whose state would carry over. Empty on success.
    std::string reload();
    bool loaded() const { return export_ != nullptr; }
    const std::string &path() const { return path_; }

    vl_error table_for(const vl_port &port, vl_vtable &table) const;
    // A further exported function of the plug-in (for instance config_load) as `Fn`, or
    // nullptr when the plug-in does not export it.
    template <typename Fn> Fn symbol_as(const char *name) const
    {
        return function_from<Fn>(symbol(name));
    }

  private:
    void *symbol(const char *name) const;
    std::string unload();

    void *handle_ = nullptr;
    vl_vtable_export_fn export_ = nullptr;
    std::string path_;
};

// The plug-in's own dsp_def_get_conf_path (user: dsp_def_get_user_conf_path) once one is
// loaded, else nullptr: the paths its definition names.
using conf_getter = const char *(*)();
conf_getter plugin_conf_getter(bool user);

} // namespace c7ectl

#endif
