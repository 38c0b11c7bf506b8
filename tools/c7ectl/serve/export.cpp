// SPDX-License-Identifier: MIT
// What was tuned on the page, to keep: the session's requests as a console script, and the
// enhancement in force as a configuration that the library reads back to the same cells.
#include <jansson.h>

#include <cstdlib>

#include "check/config_check.h"
#include "commands/session_script.h"
#include "config/config_schema.h"
#include "serve/api.h"
#include "serve/json_util.h"

namespace c7ectl {

namespace {

namespace names = vc7e::config_names;

std::pair<std::string, std::string> attachment(const char *filename)
{
    return {"Content-Disposition", std::string("attachment; filename=\"") + filename + "\""};
}

// The first element of that name: the one the library keeps.
json_t *enhancement_named(json_t *settings, const std::string &name)
{
    json_t *list = json_object_get(settings, names::enhancements);
    for (size_t i = 0; i < json_array_size(list); ++i) {
        json_t *element = json_array_get(list, i);
        const char *its = json_string_value(json_object_get(element, names::enhancement_name));
        if (its != nullptr && its == name)
            return element;
    }
    return nullptr;
}

bool same_values(const card_cell &a, const card_cell &b)
{
    return a.type == b.type && a.bytes == b.bytes && a.values == b.values;
}

} // namespace

// The cells the last selection wrote that hold something else now (written by another program
// on the same card, say), comma separated: "" when none, nothing when the card cannot be read.
std::optional<std::string> tuning_api::changed_since_selection(session &s) const
{
    int alsa_error = 0;
    const auto now = read_card(s.card, alsa_error);
    forget_writes(s);
    if (!now)
        return std::nullopt;
    std::string changed;
    for (const auto &name : selection_cells_) {
        const card_cell *then = selection_card_.find(name);
        const card_cell *current = now->find(name);
        if (then == nullptr || current == nullptr || !same_values(*then, *current))
            changed += (changed.empty() ? "" : ", ") + name;
    }
    return changed;
}

api_response tuning_api::export_script()
{
    std::string text = worker_.call([](session &s) { return script_text(s); });
    return {200, std::move(text), {attachment("c7e-session.c7e")}};
}

// The settings the library holds for the enhancement the page selected, as the check reads
// them from the configuration in use: they are what its selection wrote, and the page changes
// nothing the configuration has a key for (its EQ bands are in the script). Keys this variant
// does not read are left out, so that the check finds nothing to say.
api_response tuning_api::export_config()
{
    return worker_.call([this](session &s) -> api_response {
        if (!active_enhancement_)
            return error(409, "no enhancement is in force: select one first");
        const auto changed = changed_since_selection(s);
        if (!changed)
            return error(503, "cannot read hw:" + s.card);
        if (!changed->empty())
            return error(409, "the card no longer holds what selecting \"" + *active_enhancement_ +
                                  "\" wrote (" + *changed +
                                  " changed since): the configuration would put it back; select "
                                  "the enhancement again, or keep the change in the script");
        json_error_t err;
        json_ptr checked(json_loads(check_result_json(configuration_.check).c_str(), 0, &err));
        json_t *settings = json_object_get(checked.get(), "settings");
        json_t *element = enhancement_named(settings, *active_enhancement_);
        if (element == nullptr)
            return error(409, "the configuration in use has no enhancement \"" +
                                  *active_enhancement_ + "\"");
        const config_variant variant = variant_of(s);
        json_t *fragment = json_object();
        json_t *limiter = json_deep_copy(json_object_get(settings, names::limiter));
        if (!variant.has_limiter_with_delay)
            json_object_del(limiter, names::with_delay);
        if (variant.has_limiter && limiter != nullptr)
            json_object_set(fragment, names::limiter, limiter);
        json_decref(limiter);
        json_t *vad = json_object_get(settings, names::vad);
        if (variant.has_vad && vad != nullptr)
            json_object_set_new(fragment, names::vad, json_deep_copy(vad));
        json_t *list = json_array();
        json_array_append_new(list, json_deep_copy(element));
        json_object_set_new(fragment, names::enhancements, list);
        json_ptr owner(fragment);
        char *text = json_dumps(fragment, JSON_INDENT(4));
        std::string body = text != nullptr ? std::string(text) + "\n" : std::string();
        std::free(text);
        return {200, std::move(body), {attachment("c7e-enhancement.json")}};
    });
}

} // namespace c7ectl
