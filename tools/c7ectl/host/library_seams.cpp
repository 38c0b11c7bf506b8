// SPDX-License-Identifier: MIT
// What the console's executable offers the plug-in it loads (exported, so they come first in
// the plug-in's lookup, as the log sink's vsyslog does): the configuration paths of the pair it
// was started on, and the receiver of the library's report on the files it loaded.
#include "host/library_config.h"
#include "host/plugin_host.h"

extern "C" {

const char *dsp_def_get_conf_path(void)
{
    return c7ectl::library_conf_path(false, c7ectl::plugin_conf_getter(false));
}

const char *dsp_def_get_user_conf_path(void)
{
    return c7ectl::library_conf_path(true, c7ectl::plugin_conf_getter(true));
}

void vc7e_host_config_file(const char *path, int is_override, int use, const char *reason, int line,
                           int column)
{
    c7ectl::note_library_config_file(path, is_override != 0, use, reason, line, column);
}

} // extern "C"
