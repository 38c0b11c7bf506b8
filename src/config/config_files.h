// SPDX-License-Identifier: MIT
// The document in force: the default file, the override merged over it, each file's outcome
// reported to the sink.
#ifndef VC7E_CONFIG_FILES_H
#define VC7E_CONFIG_FILES_H

#include "config/config_reading.h"
#include "config/json_handle.h"

namespace vc7e {

// Empty when no file could be used.
json_handle config_choose_root(const char *default_path, const char *override_path,
                               config_sink &sink);

} // namespace vc7e

#endif
