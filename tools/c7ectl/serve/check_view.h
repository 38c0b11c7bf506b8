// SPDX-License-Identifier: MIT
// The result of `check` on the configuration in use, for the page.
#ifndef C7ECTL_SERVE_CHECK_VIEW_H
#define C7ECTL_SERVE_CHECK_VIEW_H

#include "serve/enhancements.h"
#include "serve/json_util.h"
#include "session.h"

namespace c7ectl {

// Runs on the worker thread.
json_t *check_json(session &s, const configuration_files &configuration);

} // namespace c7ectl

#endif
