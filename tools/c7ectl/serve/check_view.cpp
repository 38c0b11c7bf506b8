// SPDX-License-Identifier: MIT
// The result of `check` on the configuration in use, for the page.
#include "serve/check_view.h"

namespace c7ectl {

// PLACEHOLDER: the console's check module is not in this build yet; the page shows that.
json_t *check_json(session &, const configuration_files &configuration)
{
    json_t *result = json_object();
    json_object_set_new(result, "available", json_false());
    json_object_set_new(result, "configuration", json_text(configuration.default_path));
    json_object_set_new(result, "message",
                        json_string("check is not part of this build of the console yet"));
    return result;
}

} // namespace c7ectl
