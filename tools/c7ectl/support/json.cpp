// SPDX-License-Identifier: MIT
// JSON values as text.
#include "support/json.h"

#include <cstdlib>

namespace c7ectl {

std::string json_text_with(const json_t *value, size_t flags, const char *fallback)
{
    char *text = json_dumps(value, flags);
    std::string result = text != nullptr ? text : fallback;
    std::free(text);
    return result;
}

std::string json_text_of(json_t *value)
{
    const json_ptr owned(value);
    return json_text_with(owned.get(), JSON_INDENT(2), "null");
}

} // namespace c7ectl
