// SPDX-License-Identifier: MIT
// The JSON requests and answers of `serve`.
#include "serve/api.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "card/biquad_design.h"
#include "card/card_json.h"
#include "check/schema_text.h"
#include "config/config_schema.h"
#include "support/file_text.h"
#include "card/cell_decode.h"
#include "commands/command_support.h"
#include "commands/reload.h"
#include "commands/session_script.h"
#include "facts/facts.h"
#include "host/ports.h"
#include "serve/dynamics_view.h"
#include "serve/eq_view.h"
#include "serve/facts_json.h"
#include "serve/json_util.h"
#include "serve/settings.h"
#include "support/parse.h"
#include "support/text.h"
#include "vantrel_c7e/dsp.h"

namespace c7ectl {

namespace {

std::string result_text(int result)
{
    if (result < 0)
        return "ALSA error " + std::to_string(result);
    const auto code = static_cast<vl_error>(result);
    return std::string(vl_error_name(code)) + " (" + vl_strerror(code) + ")";
}

json_t *coeffs_json(const iir_coeffs &c) { return json_numbers({c.b0, c.b1, c.b2, c.a1, c.a2}); }

json_t *trace_entry_json(const trace_entry &entry)
{
    json_t *e = json_object();
    json_object_set_new(e, "number", json_integer(static_cast<json_int_t>(entry.number)));
    json_object_set_new(e, "action", json_text(entry.action));
    json_object_set_new(e, "result", json_text(entry.result));
    json_object_set_new(e, "source", json_text(entry.source));
    json_t *writes = json_array();
    for (const auto &w : entry.writes) {
        json_t *item = json_object();
        json_object_set_new(item, "cell", json_text(w.cell));
        json_object_set_new(item, "decoded", json_text(w.decoded));
        json_object_set_new(item, "refused", json_boolean(w.refused));
        json_array_append_new(writes, item);
    }
    json_object_set_new(e, "writes", writes);
    return e;
}

json_t *band_json(const band_view &b)
{
    json_t *band = json_object();
    json_object_set_new(band, "cell", json_text(b.cell));
    json_object_set_new(band, "section", json_integer(static_cast<json_int_t>(b.section)));
    json_object_set_new(band, "present", json_boolean(b.present));
    json_object_set_new(band, "role", json_text(b.role));
    json_object_set_new(band, "editable", json_boolean(b.present && b.target.has_value()));
    json_object_set_new(band, "coeffs", coeffs_json(b.coeffs));
    // The same, each as the shortest text that reads back as the same double (the answers'
    // numbers carry 9 digits): what a raw write needs to put the band back word for word.
    json_t *exact = json_array();
    for (double v : {b.coeffs.b0, b.coeffs.b1, b.coeffs.b2, b.coeffs.a1, b.coeffs.a2})
        json_array_append_new(exact, json_text(exact_number(v)));
    json_object_set_new(band, "exact", exact);
    if (b.present) {
        // The design the band fits, so that the editor starts from what the card holds.
        const biquad_fit fit = fit_biquad(b.coeffs);
        json_t *f = json_object();
        json_object_set_new(f, "shape", json_text(fit.shape));
        json_object_set_new(f, "frequency", json_number(fit.frequency_hz));
        json_object_set_new(f, "gain", json_number(fit.gain_db));
        json_object_set_new(f, "q", json_number(fit.q));
        json_object_set_new(f, "text", json_text(describe_fit(fit)));
        json_object_set_new(band, "fit", f);
    }
    return band;
}

json_t *chain_json(const chain_view &chain)
{
    json_t *c = json_object();
    json_object_set_new(c, "id", json_text(chain.id));
    json_object_set_new(c, "label", json_text(chain.label));
    json_object_set_new(c, "missing", json_integer(static_cast<json_int_t>(chain.missing)));
    json_object_set_new(c, "curve", json_numbers(chain.magnitudes_db));
    json_object_set_new(c, "phase", json_numbers(chain.phases_deg));
    json_t *bands = json_array();
    for (const auto &b : chain.bands)
        json_array_append_new(bands, band_json(b));
    json_object_set_new(c, "bands", bands);
    return c;
}

api_response json_response(int status, json_t *json)
{
    json_ptr owner(json);
    return {status, json_dump(json)};
}

// The body of a POST as a JSON object of the `known` members only, or the error to answer (a
// misspelt member would otherwise be dropped without a word).
std::optional<api_response> parse_object(const std::string &body, json_ptr &out,
                                         std::initializer_list<std::string_view> known)
{
    json_error_t error;
    out.reset(json_loadb(body.data(), body.size(), JSON_REJECT_DUPLICATES, &error));
    if (!out)
        return tuning_api::error(400, std::string("the body is not JSON: ") + error.text);
    if (!json_is_object(out.get()))
        return tuning_api::error(400, "the body must be a JSON object");
    const char *key = nullptr;
    json_t *value = nullptr;
    json_object_foreach(out.get(), key, value)
    {
        if (std::find(known.begin(), known.end(), key) == known.end())
            return tuning_api::error(400, std::string("unknown member \"") + key + "\"");
    }
    return std::nullopt;
}

// A number member within [low, high]; sets `problem` when absent or out of range.
double number_member(json_t *object, const char *key, double low, double high, std::string &problem)
{
    json_t *value = json_object_get(object, key);
    if (!json_is_number(value)) {
        if (problem.empty())
            problem = std::string("\"") + key + "\" must be a number";
        return 0.0;
    }
    const double v = json_number_value(value);
    if (!(v >= low && v <= high) && problem.empty())
        problem = std::string("\"") + key + "\" must lie between " + format_number(low) + " and " +
                  format_number(high);
    return v;
}

std::string eq_command(const band_target &t, size_t bank, size_t band,
                       const std::vector<std::string> &design)
{
    std::vector<std::string> words{"eq", std::string(t.port), block_word(t.block, bank),
                                   std::to_string(band)};
    words.insert(words.end(), design.begin(), design.end());
    return join_words(words);
}

std::vector<std::string> raw_design(const iir_coeffs &c)
{
    return {"raw",
            exact_number(c.b0),
            exact_number(c.b1),
            exact_number(c.b2),
            exact_number(c.a1),
            exact_number(c.a2)};
}

// Sends one band through set_iir_band, and keeps each call the library accepted in the
// session's script (`design`: the band's design words, as the page asked for it). A dynamic EQ
// band is written by the library only with the whole set, the last bank's last band last: the
// others are sent as the card holds them.
int write_target(session &s, const band_target &t, const iir_coeffs &c,
                 const std::vector<std::string> &design, const std::vector<chain_view> &chains)
{
    const auto port = parse_port(t.port);
    vl_vtable table;
    int ret = s.host.table_for(*port, table);
    if (ret != VL_OK)
        return ret;
    if (table.set_iir_band == nullptr)
        return VL_ERR_NOT_SUPPORTED;
    if (t.block != EQ_BLOCK_DYNAMIC) {
        ret = table.set_iir_band(*port, t.block, t.bank, t.band, &c);
        if (ret == VL_OK)
            s.script.add(eq_command(t, t.bank, t.band, design), band_setting(t, t.bank, t.band));
        return ret;
    }
    // The set's lines go last, whole and in order, each in place of its earlier one.
    s.script.add("# " + block_word(t.block, t.bank) + " band " + std::to_string(t.band) +
                     ": the library takes the dynamic EQ as one set, every bank's bands in order",
                 "# dynamic set");
    for (size_t bank = 0; bank < vc7e::dynamic_eq_banks.size(); ++bank) {
        const chain_view *chain = nullptr;
        for (const auto &view : chains) {
            if (view.id == dynamic_chain_id(bank))
                chain = &view;
        }
        for (size_t band = 0; chain != nullptr && band < chain->bands.size(); ++band) {
            const bool asked = bank == t.bank && band == t.band;
            const iir_coeffs &section = asked ? c : chain->bands[band].coeffs;
            ret = table.set_iir_band(*port, EQ_BLOCK_DYNAMIC, bank, band, &section);
            if (ret != VL_OK)
                return ret;
            s.script.add(eq_command(t, bank, band, asked ? design : raw_design(section)),
                         band_setting(t, bank, band));
        }
    }
    return VL_OK;
}

} // namespace

tuning_api::tuning_api(plugin_worker &worker, configuration_in_use configuration)
    : board_default_(configuration.default_path), board_override_(configuration.override_path),
      worker_(worker), configuration_(std::move(configuration))
{
}

configuration_in_use tuning_api::configuration_copy() const
{
    std::lock_guard lock(configuration_mutex_);
    return configuration_;
}

std::vector<std::string> tuning_api::configuration_files() const
{
    const configuration_in_use c = configuration_copy();
    std::vector<std::string> files{c.default_path};
    if (!c.override_path.empty())
        files.push_back(c.override_path);
    return files;
}

api_response tuning_api::reload(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {}))
        return *refusal;
    return reload_from("page");
}

api_response tuning_api::reload_from(const std::string &origin)
{
    return worker_.call([this, origin](session &s) {
        // With the server's own override in force, made again from the board's files.
        if (!own_override_.empty() && configuration_.override_path == own_override_)
            return reload_with_edits(s, origin);
        return reload_here(s, origin, configuration_.default_path, configuration_.override_path);
    });
}

namespace {

// The first error of a check, as a reload's refusal says it.
std::string first_error(const check_result &checked)
{
    for (const auto &f : checked.findings) {
        if (f.severity == check_severity::error)
            return (f.source.empty() ? "" : f.source + ": ") + (f.path.empty() ? "" : f.path + ": ") +
                   f.message;
    }
    return "refused";
}

} // namespace

api_response tuning_api::refuse_reload(const std::string &origin, const std::string &default_path,
                                       const std::string &override_path, const std::string &why)
{
    json_t *answer = json_object();
    json_object_set_new(answer, "number", json_integer(static_cast<json_int_t>(reloads_ + 1)));
    json_object_set_new(answer, "origin", json_text(origin));
    json_object_set_new(answer, "default", json_text(default_path));
    json_object_set_new(answer, "override", json_text(override_path));
    json_object_set_new(answer, "ok", json_false());
    // The library would fall back on its defaults; the one running stays instead.
    json_object_set_new(answer, "reason", json_text("not reloaded, the library in force stays: " + why));
    ++reloads_;
    last_reload_ = json_dump(answer);
    return json_response(409, answer);
}


api_response tuning_api::reload_here(session &s, const std::string &origin,
                                     const std::string &default_path,
                                     const std::string &override_path)
{
    {
        const check_result checked = check_config_files(default_path, override_path, variant_of(s));
        json_t *answer = json_object();
        json_object_set_new(answer, "number", json_integer(static_cast<json_int_t>(reloads_ + 1)));
        json_object_set_new(answer, "origin", json_text(origin));
        json_object_set_new(answer, "default", json_text(default_path));
        json_object_set_new(answer, "override", json_text(override_path));
        int status = 200;
        if (checked.status() == 2) {
            json_decref(answer);
            return refuse_reload(origin, default_path, override_path, first_error(checked));
        } else {
            action_recorder recorder(s);
            const reload_outcome out = reload_library(s, default_path, override_path, true);
            std::printf("serve: reload (%s): %s, %zu requests made again, %s\n", origin.c_str(),
                        out.problem.empty() ? "done" : out.problem.c_str(), out.requests,
                        out.card_read ? (std::to_string(out.cells_changed) + " cells changed").c_str()
                                      : "the card not compared");
            std::fflush(stdout);
            const std::string result = !out.problem.empty() ? out.problem
                                       : out.status == status_ok
                                           ? std::string("reloaded")
                                           : "reloaded; not made again: " +
                                                 std::to_string(out.refused.size());
            log_.add(recorder.finish("reload (" + origin + "): " + default_path +
                                         (override_path.empty() ? "" : " + " + override_path),
                                     result));
            configuration_in_use now = check_configuration(s, default_path, override_path);
            std::string layers = layers_json();
            {
                std::lock_guard lock(configuration_mutex_);
                configuration_ = std::move(now);
                layers_ = std::move(layers);
            }
            if (s.enhancement.empty())
                active_enhancement_.reset();
            else
                active_enhancement_ = s.enhancement;
            int alsa_error = 0;
            selection_card_ = read_card(s.card, alsa_error).value_or(card_snapshot{});
            forget_writes(s);
            json_object_set_new(answer, "ok", json_boolean(out.problem.empty()));
            if (!out.problem.empty())
                json_object_set_new(answer, "reason", json_text(out.problem));
            json_object_set_new(answer, "libraryFiles", json_text(out.library_files));
            json_object_set_new(answer, "requests",
                                json_integer(static_cast<json_int_t>(out.requests)));
            json_t *refused = json_array();
            for (const auto &line : out.refused)
                json_array_append_new(refused, json_text(line));
            json_object_set_new(answer, "notMadeAgain", refused);
            json_object_set_new(answer, "cellsChanged",
                                out.card_read ? json_integer(static_cast<json_int_t>(
                                                    out.cells_changed))
                                              : json_null());
            if (!out.problem.empty())
                status = 503;
        }
        ++reloads_;
        last_reload_ = json_dump(answer);
        return json_response(status, answer);
    }
}

std::string tuning_api::layers_json() const
{
    json_t *layers = json_object();
    json_object_set_new(layers, "boardDefault", json_text(board_default_));
    json_object_set_new(layers, "boardOverride",
                        board_override_.empty() ? json_null() : json_text(board_override_));
    json_object_set_new(layers, "override",
                        own_override_.empty() ? json_null() : json_text(own_override_));
    json_object_set_new(layers, "fragment", json_boolean(fragment_));
    json_t *edited = json_array();
    for (const auto &edit : edits_)
        json_array_append_new(edited, json_text(edit.path));
    json_object_set_new(layers, "edits", edited);
    const json_ptr owner(layers);
    return json_dump(layers);
}

api_response tuning_api::error(int status, const std::string &message)
{
    json_t *body = json_object();
    json_object_set_new(body, "error", json_text(message));
    return json_response(status, body);
}

namespace {

// Everything a state answer is made of that can change: the card's cells, the enhancement
// selected from the page, the card's error.
std::string state_key(const std::optional<card_snapshot> &card, int alsa_error,
                      const std::optional<std::string> &enhancement)
{
    std::string key = std::to_string(alsa_error) + '\n' + enhancement.value_or("\n") + '\n';
    if (!card)
        return key;
    for (const auto &cell : card->cells) {
        key += cell.name;
        key += '\0';
        key.append(cell.bytes.begin(), cell.bytes.end());
        for (long v : cell.values)
            key.append(reinterpret_cast<const char *>(&v), sizeof v);
        key += '\n';
    }
    return key;
}

} // namespace

api_response tuning_api::state()
{
    std::string body = worker_.call([this](session &s) {
        int alsa_error = 0;
        const auto card = read_card(s.card, alsa_error);
        forget_writes(s);
        std::string key = state_key(card, alsa_error, active_enhancement_) + "\n" +
                          std::to_string(reloads_) + " " + std::to_string(snapshot_changes_);
        if (key == state_key_)
            return state_body_;
        json_t *state = json_object();
        json_object_set_new(state, "card", json_text(s.card));
        json_object_set_new(state, "emulating", json_boolean(s.emulating));
        json_object_set_new(state, "plugin", json_text(s.host.path()));
        json_t *config = json_object();
        json_object_set_new(config, "default", json_text(configuration_.default_path));
        json_object_set_new(config, "override", json_text(configuration_.override_path));
        json_object_set_new(config, "problem",
                            json_text(configuration_.check.parsed
                                          ? std::string()
                                          : "the configuration could not be read (see the check)"));
        json_object_set_new(state, "configuration", config);
        json_error_t reload_error;
        json_t *reload = last_reload_.empty()
                             ? json_null()
                             : json_loads(last_reload_.c_str(), 0, &reload_error);
        json_object_set_new(state, "reload", reload != nullptr ? reload : json_null());
        json_t *snapshots = json_array();
        for (const auto &[name, snap] : snapshots_) {
            json_t *item = json_object();
            json_object_set_new(item, "name", json_text(name));
            json_object_set_new(item, "requests",
                                json_integer(static_cast<json_int_t>(snap.script.lines().size())));
            json_object_set_new(item, "enhancement", json_text(snap.enhancement));
            json_object_set_new(item, "default", json_text(snap.default_path));
            json_object_set_new(item, "override", json_text(snap.override_path));
            json_object_set_new(item, "savedAt", json_text(snap.saved_at));
            json_array_append_new(snapshots, item);
        }
        json_object_set_new(state, "snapshots", snapshots);
        json_t *list = json_array();
        for (const auto &[name, description] : configuration_.enhancements) {
            json_t *item = json_object();
            json_object_set_new(item, "name", json_text(name));
            json_object_set_new(item, "description", json_text(description));
            json_array_append_new(list, item);
        }
        json_object_set_new(state, "enhancements", list);
        json_object_set_new(state, "enhancement",
                            active_enhancement_ ? json_text(*active_enhancement_) : json_null());
        json_object_set_new(state, "frequencies", json_numbers(curve_frequencies()));
        json_t *limits = json_object();
        json_object_set_new(limits, "frequency", json_numbers({band_min_hz, band_max_hz}));
        json_object_set_new(limits, "gain", json_numbers({-band_max_gain_db, band_max_gain_db}));
        json_object_set_new(limits, "q", json_numbers({band_min_q, band_max_q}));
        json_object_set_new(state, "limits", limits);
        json_t *chains = json_array();
        if (card) {
            for (const auto &chain : read_chain_views(*card))
                json_array_append_new(chains, chain_json(chain));
        } else {
            json_object_set_new(state, "cardError", json_text(result_text(alsa_error)));
        }
        json_object_set_new(state, "chains", chains);
        state_body_ = json_response(200, state).body;
        state_key_ = std::move(key);
        return state_body_;
    }, queue_lane::read);
    return {200, std::move(body)};
}

api_response tuning_api::facts() { return json_response(200, facts_json()); }

api_response tuning_api::levels()
{
    const meter_board board = worker_.levels();
    const auto now = std::chrono::steady_clock::now();
    json_t *body = json_object();
    json_object_set_new(body, "running", json_boolean(board.running));
    // The requests waiting for the plug-in's thread, and whether one is under way there: what
    // a slow write (a dynamic EQ band's pop suppression) holds up.
    json_object_set_new(body, "queued", json_integer(static_cast<json_int_t>(worker_.queued())));
    json_object_set_new(body, "busy", json_boolean(worker_.busy()));
    json_t *meters = json_array();
    for (const auto &m : board.meters) {
        json_t *item = json_object();
        json_object_set_new(item, "port", json_string(m.port));
        json_object_set_new(item, "processed", json_boolean(m.processed));
        json_object_set_new(item, "status", json_string(meter_status_name(m.status)));
        json_object_set_new(item, "channels", json_numbers(m.channels_db));
        json_object_set_new(item, "message", json_text(m.message));
        json_object_set_new(item, "reads", json_integer(static_cast<json_int_t>(m.reads)));
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - m.when);
        json_object_set_new(item, "ageMs", m.reads == 0 ? json_null() : json_integer(age.count()));
        // Measured on the reads themselves: the latest one's time (the library's settling it
        // waited), and the time from the reading before (how often this meter is new).
        json_object_set_new(item, "readMs",
                            m.reads == 0 ? json_null() : json_integer(m.read_time.count()));
        json_object_set_new(item, "everyMs",
                            m.reads < 2 ? json_null() : json_integer(m.since_last.count()));
        json_array_append_new(meters, item);
    }
    json_object_set_new(body, "meters", meters);
    json_object_set_new(body, "follow",
                        board.focus < 0 ? json_null()
                                        : json_string(meter_cycle::meter_name(static_cast<size_t>(board.focus))));
    return json_response(200, body);
}

api_response tuning_api::follow_meter(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"follow"}))
        return *refusal;
    json_t *follow = json_object_get(body.get(), "follow");
    int meter = -1;
    if (!json_is_null(follow)) {
        const char *name = json_string_value(follow);
        meter = name != nullptr ? meter_cycle::meter_named(name) : -1;
        if (meter < 0)
            return error(400, "\"follow\" must be null or one of out-processed, out-raw, "
                              "in-processed, in-raw");
    }
    worker_.follow(meter);
    json_t *answer = json_object();
    json_object_set_new(answer, "ok", json_true());
    json_object_set_new(answer, "follow", meter < 0 ? json_null() : json_string(meter_cycle::meter_name(static_cast<size_t>(meter))));
    return json_response(200, answer);
}

api_response tuning_api::dynamics()
{
    return worker_.call([this](session &s) {
        int alsa_error = 0;
        const auto card = read_card(s.card, alsa_error);
        forget_writes(s);
        if (!card)
            return error(503, "cannot read hw:" + s.card + ": " + result_text(alsa_error));
        json_t *body = dynamics_json(read_dynamics_view(*card));
        json_object_set_new(body, "enhancement",
                            active_enhancement_ ? json_text(*active_enhancement_) : json_null());
        return json_response(200, body);
    }, queue_lane::read);
}

api_response tuning_api::trace()
{
    json_t *body = worker_.call([this](session &) {
        json_t *entries = json_array();
        for (const auto &entry : log_.entries())
            json_array_append_new(entries, trace_entry_json(entry));
        json_t *result = json_object();
        json_object_set_new(result, "entries", entries);
        return result;
    }, queue_lane::read);
    return json_response(200, body);
}

api_response tuning_api::check()
{
    // Checked at start and at each reload: the configuration the library loaded then.
    const configuration_in_use configuration = configuration_copy();
    json_error_t error;
    json_t *body = json_loads(check_result_json(configuration.check).c_str(), 0, &error);
    if (body == nullptr)
        return tuning_api::error(500, std::string("check gave no JSON: ") + error.text);
    json_object_del(body, "merged");
    // The settings as the page's form shows them: keys this variant does not read left out.
    if (!configuration.variant.has_limiter_with_delay)
        json_object_del(json_object_get(json_object_get(body, "settings"), "limiter"), "withDelay");
    json_object_set_new(body, "default", json_text(configuration.default_path));
    json_object_set_new(body, "override", json_text(configuration.override_path));
    json_object_set_new(body, "inForce", json_text(configuration.in_force));
    std::string layers;
    {
        std::lock_guard lock(configuration_mutex_);
        layers = layers_;
    }
    json_t *stack = layers.empty() ? nullptr : json_loads(layers.c_str(), 0, &error);
    if (stack == nullptr) {
        stack = json_object();
        json_object_set_new(stack, "boardDefault", json_text(configuration.default_path));
        json_object_set_new(stack, "boardOverride", configuration.override_path.empty()
                                                        ? json_null()
                                                        : json_text(configuration.override_path));
        json_object_set_new(stack, "override", json_null());
        json_object_set_new(stack, "fragment", json_false());
        json_object_set_new(stack, "edits", json_array());
    }
    json_object_set_new(body, "layers", stack);
    json_t *files = json_array();
    for (const auto &f : configuration.library_files)
        json_array_append_new(files, file_verdict_json(f));
    json_object_set_new(body, "libraryFiles", files);
    return json_response(200, body);
}

api_response tuning_api::select_enhancement(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"name"}))
        return *refusal;
    const char *name = json_string_value(json_object_get(body.get(), "name"));
    if (name == nullptr)
        return error(400, "\"name\" must be a string");
    bool listed = false;
    for (const auto &entry : configuration_copy().enhancements)
        listed = listed || entry.first == name;
    if (!listed)
        return error(400, std::string("no enhancement \"") + name + "\" in the configuration");
    const std::string chosen = name;
    return worker_.call([this, chosen](session &s) {
        action_recorder recorder(s);
        int ret = VL_ERR_NOT_SUPPORTED;
        vl_vtable table;
        const vl_port port = vl_port_device_output(0, 0);
        ret = s.host.table_for(port, table);
        if (ret == VL_OK)
            ret = table.set_enhancement != nullptr ? table.set_enhancement(port, chosen.c_str())
                                                   : VL_ERR_NOT_SUPPORTED;
        if (ret == VL_OK) {
            active_enhancement_ = chosen;
            s.enhancement = chosen;
            s.script.add(join_words({"enhancement", chosen}));
        }
        const trace_entry &entry =
            log_.add(recorder.finish("enhancement " + chosen, result_text(ret)));
        if (ret == VL_OK) {
            int alsa_error = 0;
            selection_card_ = read_card(s.card, alsa_error).value_or(card_snapshot{});
            selection_cells_.clear();
            for (const auto &w : entry.writes) {
                const bool kept = std::find(selection_cells_.begin(), selection_cells_.end(),
                                            w.cell) != selection_cells_.end();
                if (!w.refused && !kept)
                    selection_cells_.push_back(w.cell);
            }
        }
        json_t *answer = json_object();
        json_object_set_new(answer, "ok", json_boolean(ret == VL_OK));
        json_object_set_new(answer, "trace", trace_entry_json(entry));
        return json_response(ret == VL_OK ? 200 : 500, answer);
    });
}

api_response tuning_api::write_band(const std::string &text)
{
    json_ptr body;
    if (auto refusal =
            parse_object(text, body, {"chain", "band", "type", "frequency", "gain", "q", "coeffs"}))
        return *refusal;
    json_t *object = body.get();
    const char *chain = json_string_value(json_object_get(object, "chain"));
    if (chain == nullptr || !known_chain(chain))
        return error(400, "\"chain\" must name one of the page's chains");
    json_t *band_value = json_object_get(object, "band");
    if (!json_is_integer(band_value) || json_integer_value(band_value) < 0)
        return error(400, "\"band\" must be a band number");
    const auto band = static_cast<size_t>(json_integer_value(band_value));
    const char *type = json_string_value(json_object_get(object, "type"));
    if (type == nullptr)
        return error(400, "\"type\" must be a string");
    iir_coeffs c{1.0, 0.0, 0.0, 0.0, 0.0};
    std::string description = type;
    // The same request in the console's words, for the session's script.
    std::vector<std::string> design{type};
    if (std::string_view(type) == "raw") {
        // Coefficients as given (b0 b1 b2 a1 a2), as the console's `eq ... raw` takes them:
        // an alternative to the designs, and how the page puts a band back as it was.
        json_t *list = json_object_get(object, "coeffs");
        if (!json_is_array(list) || json_array_size(list) != 5)
            return error(400, "\"coeffs\" must be the five numbers b0, b1, b2, a1, a2");
        double v[5];
        for (size_t i = 0; i < 5; ++i) {
            json_t *item = json_array_get(list, i);
            if (!json_is_number(item) || !std::isfinite(json_number_value(item)))
                return error(400, "\"coeffs\" must be the five numbers b0, b1, b2, a1, a2");
            v[i] = json_number_value(item);
        }
        c = iir_coeffs{v[0], v[1], v[2], v[3], v[4]};
        // As the console's `eq ... raw` refuses them: the library would saturate the word.
        if (!fits_523(c))
            return error(400, "\"coeffs\" must lie in [-16, 16) to fit the DSP's 5.23 words");
        design = raw_design(c);
        char text_buffer[160];
        std::snprintf(text_buffer, sizeof text_buffer, "raw b0=%.6f b1=%.6f b2=%.6f a1=%.6f a2=%.6f",
                      c.b0, c.b1, c.b2, c.a1, c.a2);
        description = text_buffer;
    } else if (json_object_get(object, "coeffs") != nullptr) {
        return error(400, "\"coeffs\" belongs to the type \"raw\"");
    } else if (std::string_view(type) != "bypass") {
        const auto shape = parse_filter_shape(type);
        if (!shape)
            return error(400, std::string("unknown band type \"") + type + "\"");
        std::string problem;
        filter_description d{*shape,
                             number_member(object, "frequency", band_min_hz, band_max_hz, problem),
                             0.0, number_member(object, "q", band_min_q, band_max_q, problem)};
        if (*shape == filter_shape::peaking || *shape == filter_shape::low_shelf ||
            *shape == filter_shape::high_shelf)
            d.gain_db = number_member(object, "gain", -band_max_gain_db, band_max_gain_db, problem);
        if (!problem.empty())
            return error(400, problem);
        c = design_biquad(d, problem);
        if (!problem.empty())
            return error(400, problem);
        const bool has_gain = *shape == filter_shape::peaking ||
                              *shape == filter_shape::low_shelf ||
                              *shape == filter_shape::high_shelf;
        char text_buffer[128];
        // A shelf's last number is its slope, as the console names it.
        const bool shelf = *shape == filter_shape::low_shelf || *shape == filter_shape::high_shelf;
        if (has_gain)
            std::snprintf(text_buffer, sizeof text_buffer, "%s %g Hz %+g dB %s %.2f", type,
                          d.frequency_hz, d.gain_db, shelf ? "S" : "Q", d.q);
        else
            std::snprintf(text_buffer, sizeof text_buffer, "%s %g Hz Q %g", type, d.frequency_hz,
                          d.q);
        description = text_buffer;
        design.push_back(exact_number(d.frequency_hz));
        if (has_gain)
            design.push_back(exact_number(d.gain_db));
        design.push_back(exact_number(d.q));
    }
    const std::string chain_id = chain;
    // A later write of this band, come while this one still waits, makes this one moot.
    json_t *superseded = json_object();
    json_object_set_new(superseded, "ok", json_true());
    json_object_set_new(superseded, "superseded", json_true());
    json_object_set_new(superseded, "result",
                        json_text("superseded: a later write of this band came before this one "
                                  "was made, and is made instead"));
    const api_response moot = json_response(200, superseded);
    // The band's setting, as the record keys it: a later write of the same band supersedes.
    return worker_.call_superseding(band_setting(chain_id, band), [&, chain_id](session &s) {
        int alsa_error = 0;
        const auto card = read_card(s.card, alsa_error);
        forget_writes(s);
        if (!card)
            return error(503, "cannot read hw:" + s.card + ": " + result_text(alsa_error));
        const auto chains = read_chain_views(*card, false);
        const chain_view *view = nullptr;
        for (const auto &candidate : chains) {
            if (candidate.id == chain_id)
                view = &candidate;
        }
        if (view == nullptr || band >= view->bands.size())
            return error(400, "chain \"" + chain_id + "\" has no band " + std::to_string(band));
        const band_view &b = view->bands[band];
        if (!b.present || !b.target)
            return error(400, "band " + std::to_string(band) + " of \"" + chain_id + "\" (" +
                                  b.cell + ") cannot be written from here");
        action_recorder recorder(s);
        const int ret = write_target(s, *b.target, c, design, chains);
        const trace_entry &entry =
            log_.add(recorder.finish("eq " + chain_id + " band " + std::to_string(band) + " (" +
                                         b.role + ", " + b.cell + "): " + description,
                                     result_text(ret)));
        json_t *answer = json_object();
        json_object_set_new(answer, "ok", json_boolean(ret == VL_OK));
        json_object_set_new(answer, "coeffs", coeffs_json(c));
        // The band as it was: what an undo writes back, through the same slot.
        json_object_set_new(answer, "previous", band_json(b));
        // The band as the card holds it after the write: what the page shows "on the card".
        if (const auto now = read_card(s.card, alsa_error)) {
            for (const auto &candidate : read_chain_views(*now, false)) {
                if (candidate.id == chain_id && band < candidate.bands.size())
                    json_object_set_new(answer, "band", band_json(candidate.bands[band]));
            }
        }
        forget_writes(s);
        json_object_set_new(answer, "trace", trace_entry_json(entry));
        return json_response(ret == VL_OK ? 200 : 500, answer);
    }, moot);
}

} // namespace c7ectl

// Keep, compare, load.
namespace c7ectl {

// The server's own folder, made at the first edit or load and kept (the record names the
// files in it): the board's files are never written.
std::optional<api_response> tuning_api::make_own_folder()
{
    if (!own_folder_.empty())
        return std::nullopt;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/c7ectl-serve-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return error(500, std::string("cannot make a folder for the override: ") +
                              std::strerror(errno));
    own_folder_ = pattern;
    std::printf("serve: configuration values edited on the page go to %s/override.json\n",
                own_folder_.c_str());
    std::fflush(stdout);
    return std::nullopt;
}

namespace {

// The snapshot a request names, "A" or "B"; a refusal otherwise.
std::optional<api_response> snapshot_named(const std::string &text, std::string &chosen)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"name"}))
        return refusal;
    const char *name = json_string_value(json_object_get(body.get(), "name"));
    if (name == nullptr || (std::string_view(name) != "A" && std::string_view(name) != "B"))
        return tuning_api::error(400, "\"name\" must be \"A\" or \"B\"");
    chosen = name;
    return std::nullopt;
}

// The requests of a session script (`trace --save`), one a line, comments and blanks left out;
// empty with `problem` set when a line does not read as the console's words.
std::vector<std::string> script_requests(const std::string &text, std::string &problem)
{
    std::vector<std::string> lines;
    size_t at = 0;
    unsigned number = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        try {
            if (split_line(line).empty())
                continue;
        } catch (const usage_error &e) {
            problem = "line " + std::to_string(number) + ": " + e.what();
            return {};
        }
        lines.push_back(line.substr(first));
    }
    return lines;
}

} // namespace

api_response tuning_api::save_snapshot(const std::string &text)
{
    std::string chosen;
    if (auto refusal = snapshot_named(text, chosen))
        return *refusal;
    return worker_.call([this, chosen](session &s) {
        snapshot kept{s.script, configuration_.default_path, configuration_.override_path,
                      s.enhancement, utc_now()};
        if (!own_override_.empty() && configuration_.override_path == own_override_) {
            std::string why;
            kept.edits = edits_;
            kept.fragment = fragment_;
            kept.override_text = read_text_file(own_override_, why).value_or("");
            if (fragment_)
                kept.fragment_text = read_text_file(own_folder_ + "/fragment.json", why).value_or("");
        }
        const snapshot &snap = snapshots_[chosen] = std::move(kept);
        ++snapshot_changes_;
        json_t *answer = json_object();
        json_object_set_new(answer, "ok", json_true());
        json_object_set_new(answer, "name", json_text(chosen));
        json_object_set_new(answer, "requests",
                            json_integer(static_cast<json_int_t>(snap.script.lines().size())));
        return json_response(200, answer);
    });
}

api_response tuning_api::recall_snapshot(const std::string &text)
{
    std::string chosen;
    if (auto refusal = snapshot_named(text, chosen))
        return *refusal;
    return worker_.call([this, chosen](session &s) {
        const auto found = snapshots_.find(chosen);
        const snapshot *snap = found != snapshots_.end() ? &found->second : nullptr;
        if (snap == nullptr)
            return error(409, "no snapshot \"" + chosen + "\" has been kept yet");
        // The record of the snapshot, made again on its files: its whole tuning, on a
        // library started afresh as a board would start it.
        const session_script kept_record = s.script;
        s.script = snap->script;
        // The server's own files as the snapshot found them, and the edits they were made of.
        const std::vector<config_edit> kept_edits = edits_;
        const bool kept_fragment = fragment_;
        std::string why;
        if (!snap->override_text.empty() && snap->override_path == own_override_) {
            write_text_file(own_override_, snap->override_text, why);
            if (snap->fragment)
                write_text_file(own_folder_ + "/fragment.json", snap->fragment_text, why);
        }
        edits_ = snap->edits;
        fragment_ = snap->fragment;
        api_response answer =
            reload_here(s, "snapshot " + chosen, snap->default_path, snap->override_path);
        if (answer.status == 409) {
            s.script = kept_record; // refused files: the tuning in force stays
            edits_ = kept_edits;
            fragment_ = kept_fragment;
        }
        return answer;
    });
}

api_response tuning_api::load(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"kind", "text", "apply"}))
        return *refusal;
    const char *kind = json_string_value(json_object_get(body.get(), "kind"));
    const char *content = json_string_value(json_object_get(body.get(), "text"));
    json_t *apply_value = json_object_get(body.get(), "apply");
    if (kind == nullptr || (std::string_view(kind) != "script" && std::string_view(kind) != "card" &&
                            std::string_view(kind) != "fragment"))
        return error(400, "\"kind\" must be \"script\", \"card\" or \"fragment\"");
    if (content == nullptr)
        return error(400, "\"text\" must be the file's text");
    if (apply_value != nullptr && !json_is_boolean(apply_value))
        return error(400, "\"apply\" must be true or false");
    const bool apply = json_is_true(apply_value);
    const std::string what = kind;
    const std::string file = content;

    if (what == "fragment")
        return load_fragment(file, apply);
    if (what == "script") {
        std::string problem;
        std::vector<std::string> requests = script_requests(file, problem);
        if (!problem.empty())
            return error(400, "not a session script: " + problem);
        return worker_.call([this, requests, apply](session &s) {
            json_t *answer = json_object();
            // What changes: the requests of the record in force against the loaded ones.
            json_t *removed = json_array();
            json_t *added = json_array();
            json_t *ignored = json_array();
            for (const auto &line : s.script.lines()) {
                if (!line.starts_with("#") &&
                    std::find(requests.begin(), requests.end(), line) == requests.end())
                    json_array_append_new(removed, json_text(line));
            }
            for (const auto &line : requests) {
                if (std::find(s.script.lines().begin(), s.script.lines().end(), line) ==
                    s.script.lines().end())
                    json_array_append_new(added, json_text(line));
                if (line.starts_with("config"))
                    json_array_append_new(ignored, json_text(line));
            }
            json_object_set_new(answer, "removed", removed);
            json_object_set_new(answer, "added", added);
            json_object_set_new(answer, "notFollowed", ignored);
            if (!apply) {
                json_object_set_new(answer, "ok", json_true());
                json_object_set_new(answer, "applied", json_false());
                return json_response(200, answer);
            }
            session_script loaded;
            for (const auto &line : requests)
                loaded.add(line);
            const session_script kept_record = s.script;
            s.script = loaded;
            const api_response reloaded = reload_here(s, "load", configuration_.default_path,
                                                      configuration_.override_path);
            if (reloaded.status == 409)
                s.script = kept_record;
            json_error_t err;
            json_t *outcome = json_loads(reloaded.body.c_str(), 0, &err);
            json_object_set_new(answer, "ok",
                                json_boolean(reloaded.status == 200 &&
                                             json_is_true(json_object_get(outcome, "ok"))));
            json_object_set_new(answer, "applied", json_boolean(reloaded.status == 200));
            json_object_set_new(answer, "reload", outcome != nullptr ? outcome : json_null());
            return json_response(reloaded.status, answer);
        });
    }

    std::string why;
    int line = 0;
    auto state = snapshot_from_json(file, why, line);
    if (!state)
        return error(400, "not a saved card state: " +
                              (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
                              why);
    sort_natural(state->snapshot);
    return worker_.call([this, saved = std::move(state->snapshot), apply](session &s) {
        int alsa_error = 0;
        const auto now = read_card(s.card, alsa_error);
        forget_writes(s);
        if (!now)
            return error(503, "cannot read hw:" + s.card + ": " + result_text(alsa_error));
        json_t *answer = json_object();
        json_t *changes = json_array();
        std::vector<const card_cell *> writes;
        for (const auto &change : diff_snapshots(*now, saved)) {
            if (change.after == nullptr)
                continue; // on the card, not in the file: left as it is
            json_array_append_new(changes, json_text(format_change(change)));
            if (change.after->writable)
                writes.push_back(change.after);
        }
        json_object_set_new(answer, "changes", changes);
        if (!apply) {
            json_object_set_new(answer, "ok", json_true());
            json_object_set_new(answer, "applied", json_false());
            return json_response(200, answer);
        }
        // A card state says cells, and nothing else: they are written as `controls --restore`
        // writes them, and kept in the record as `controls set` lines.
        action_recorder recorder(s);
        std::string failed;
        int ret = 0;
        for (const card_cell *cell : writes) {
            ret = write_card(s.card, {cell}, failed);
            if (ret < 0)
                break;
            s.script.add(cell_set_command(*cell));
        }
        log_.add(recorder.finish("load card state: " + std::to_string(writes.size()) + " cells",
                                 ret < 0 ? failed + ": " + result_text(ret) : "written"));
        json_object_set_new(answer, "ok", json_boolean(ret >= 0));
        json_object_set_new(answer, "applied", json_true());
        if (ret < 0)
            json_object_set_new(answer, "error", json_text(failed + ": " + result_text(ret)));
        return json_response(ret < 0 ? 500 : 200, answer);
    });
}

} // namespace c7ectl

// The port settings, through the console's own commands.
namespace c7ectl {

namespace {

// What a command prints (stdout and stderr) while it lives, read back at the end.
class captured_output {
  public:
    captured_output()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        file_ = std::tmpfile();
        if (file_ == nullptr)
            return;
        out_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        err_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~captured_output()
    {
        restore();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    captured_output(const captured_output &) = delete;
    captured_output &operator=(const captured_output &) = delete;

    std::string text()
    {
        restore();
        if (file_ == nullptr)
            return {};
        std::string all;
        std::rewind(file_);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        return all;
    }

  private:
    void restore()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (auto [saved, fd] : {std::pair{&out_, STDOUT_FILENO}, std::pair{&err_, STDERR_FILENO}}) {
            if (*saved >= 0) {
                dup2(*saved, fd);
                close(*saved);
                *saved = -1;
            }
        }
    }
    std::FILE *file_ = nullptr;
    int out_ = -1;
    int err_ = -1;
};

// The commands a port request may be: each calls one slot of the port tables.
bool port_command(std::string_view name)
{
    for (std::string_view known : {"gain", "mute", "amp", "mixer", "loopback", "mic-loopback",
                                   "two-way", "vad", "input-type", "tone", "bg-noise",
                                   "supp-freq"}) {
        if (name == known)
            return true;
    }
    return false;
}

} // namespace

api_response tuning_api::port_request(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"command", "args"}))
        return *refusal;
    const char *command = json_string_value(json_object_get(body.get(), "command"));
    if (command == nullptr || !port_command(command))
        return error(400, "\"command\" must be one of gain, mute, amp, mixer, loopback, "
                          "mic-loopback, two-way, vad, input-type, tone, bg-noise, supp-freq");
    json_t *args = json_object_get(body.get(), "args");
    if (!json_is_array(args) || json_array_size(args) > 8)
        return error(400, "\"args\" must be a list of at most 8 words");
    std::vector<std::string> words{command};
    for (size_t i = 0; i < json_array_size(args); ++i) {
        const char *word = json_string_value(json_array_get(args, i));
        if (word == nullptr || std::string_view(word).size() > 64)
            return error(400, "\"args\" must be words (strings of at most 64 characters)");
        words.emplace_back(word);
    }
    const std::string setting = request_setting(words);
    // A later request of the same setting, come while this one still waits, makes this one moot.
    json_t *superseded = json_object();
    json_object_set_new(superseded, "ok", json_true());
    json_object_set_new(superseded, "superseded", json_true());
    json_object_set_new(superseded, "output",
                        json_text("superseded: a later " + setting +
                                  " came before this one was made, and is made instead"));
    const api_response moot = json_response(200, superseded);
    return worker_.call_superseding(setting, [this, words, setting](session &s) {
        action_recorder recorder(s);
        int status = 0;
        std::string printed;
        {
            captured_output capture;
            // Kept below with the setting it sets, not as the console keeps a line of its own.
            const bool replaying = s.replaying;
            s.replaying = true;
            status = run_command(s, words);
            s.replaying = replaying;
            printed = capture.text();
        }
        if (status == status_ok && !s.replaying)
            s.script.add(join_words(words), setting);
        while (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        const trace_entry &entry = log_.add(recorder.finish(join_words(words),
                                                            status == status_ok ? "done"
                                                                                : printed));
        json_t *answer = json_object();
        json_object_set_new(answer, "ok", json_boolean(status == status_ok));
        json_object_set_new(answer, "status", json_integer(status));
        json_object_set_new(answer, "output", json_text(printed));
        json_object_set_new(answer, "trace", trace_entry_json(entry));
        // 400: the console refused the words (a value out of the table's range), nothing sent;
        // 500: the library or the card answered with an error.
        return json_response(status == status_ok ? 200 : status == status_usage ? 400 : 500,
                             answer);
    }, moot);
}

api_response tuning_api::ports()
{
    return worker_.call([](session &s) {
        json_t *answer = json_object();
        for (const char *port : {"out", "in"}) {
            std::string printed;
            {
                captured_output capture;
                run_command(s, {"table", "--json", port});
                printed = capture.text();
            }
            // The table's JSON is the command's last lines, after anything the library logged.
            const auto start = printed.find("\n{");
            const std::string json = start == std::string::npos ? printed : printed.substr(start + 1);
            json_error_t err;
            json_t *table = json_loads(json.c_str(), 0, &err);
            json_object_set_new(answer, port, table != nullptr ? table : json_null());
        }
        return json_response(200, answer);
    }, queue_lane::read);
}

} // namespace c7ectl

// The configuration's values, edited.
namespace c7ectl {

namespace {

template <typename Record> json_t *schema_keys(const Record &keys)
{
    json_t *list = json_array();
    for (const auto &k : keys) {
        json_t *key = json_object();
        json_object_set_new(key, "path", json_text(std::string(k.path)));
        json_object_set_new(key, "kind",
                            json_text(k.kind == vc7e::config_kind::boolean   ? "boolean"
                                      : k.kind == vc7e::config_kind::integer ? "integer"
                                                                             : "number"));
        json_object_set_new(key, "unit", json_text(std::string(k.unit)));
        json_object_set_new(key, "default", json_real(k.default_value));
        json_object_set_new(key, "min", std::isfinite(k.minimum) ? json_real(k.minimum) : json_null());
        json_object_set_new(key, "max", std::isfinite(k.maximum) ? json_real(k.maximum) : json_null());
        json_object_set_new(key, "minExclusive", json_boolean(k.minimum_exclusive));
        json_object_set_new(key, "maxExclusive", json_boolean(k.maximum_exclusive));
        json_object_set_new(key, "noneBelowZero", json_boolean(k.negative_means_none));
        json_object_set_new(key, "range", json_text(range_text(k, true)));
        json_array_append_new(list, key);
    }
    return list;
}

// The member at a dotted path; an "enhancements" step names the element by its name. Created
// (as objects) on the way when `create`.
json_t *member_at(json_t *root, const std::string &path, bool create, std::string &last)
{
    json_t *at = root;
    size_t start = 0;
    std::vector<std::string> steps;
    while (start <= path.size()) {
        const size_t dot = std::min(path.find('.', start), path.size());
        steps.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    last = steps.back();
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        const std::string &step = steps[i];
        if (step == "enhancements" && i + 1 < steps.size() - 1) {
            json_t *list = json_object_get(at, "enhancements");
            json_t *found = nullptr;
            for (size_t e = 0; e < json_array_size(list); ++e) {
                const char *name = json_string_value(json_object_get(json_array_get(list, e), "name"));
                if (name != nullptr && steps[i + 1] == name)
                    found = json_array_get(list, e);
            }
            if (found == nullptr)
                return nullptr;
            at = found;
            ++i;
            continue;
        }
        json_t *next = json_object_get(at, step.c_str());
        if (!json_is_object(next)) {
            if (!create)
                return nullptr;
            next = json_object();
            json_object_set_new(at, step.c_str(), next);
        }
        at = next;
    }
    return at;
}

} // namespace

api_response tuning_api::schema()
{
    json_t *body = json_object();
    json_object_set_new(body, "limiter", schema_keys(vc7e::config_limiter_keys));
    json_object_set_new(body, "vadParameters", schema_keys(vc7e::config_vad_keys));
    json_object_set_new(body, "enhancement", schema_keys(vc7e::config_enhancement_keys));
    json_object_set_new(body, "compression", schema_keys(vc7e::config_compression_keys));
    json_t *where = json_array();
    json_array_append_new(where, json_text("lowCompression.compression"));
    json_array_append_new(where, json_text("highCompression.compression"));
    json_object_set_new(body, "compressors", where);
    return json_response(200, body);
}

api_response tuning_api::edit_config(const std::string &text)
{
    json_ptr body;
    if (auto refusal = parse_object(text, body, {"path", "value"}))
        return *refusal;
    const char *path = json_string_value(json_object_get(body.get(), "path"));
    json_t *value = json_object_get(body.get(), "value");
    if (path == nullptr || std::string_view(path).empty() || std::string_view(path).size() > 200)
        return error(400, "\"path\" must name a key: limiter.softClip.clipSetting, "
                          "enhancements.NAME.lowCompression.compression.postGain");
    if (!json_is_number(value) && !json_is_boolean(value))
        return error(400, "\"value\" must be a number or true or false");
    const std::string key_path = path;
    json_ptr new_value(json_deep_copy(value));
    return worker_.call([this, key_path, new_value = std::move(new_value)](session &s) {
        if (auto refusal = make_own_folder())
            return *refusal;
        // The board's files as they stand, with every value edited so far and this one.
        std::vector<config_edit> edits = edits_;
        char *value_text = json_dumps(new_value.get(), JSON_ENCODE_ANY | JSON_REAL_PRECISION(17));
        const config_edit edit{key_path, value_text != nullptr ? value_text : "null"};
        std::free(value_text);
        edits.erase(std::remove_if(edits.begin(), edits.end(),
                                   [&](const config_edit &e) { return e.path == key_path; }),
                    edits.end());
        edits.push_back(edit);
        std::string composing;
        int refused = 0;
        const auto composed = compose_override(s, edits, composing, refused);
        if (!composed)
            return error(refused, composing);
        const std::string &file_text = *composed;
        json_error_t err;
        // Checked before it replaces anything: a refused value leaves the override as it was.
        const std::string target = own_folder_ + "/override.json";
        const std::string candidate = own_folder_ + "/candidate.json";
        std::string why;
        if (!write_text_file(candidate, file_text, why))
            return error(500, "cannot write " + candidate + ": " + why);
        const check_result verdict = check_config_files(board_default_, candidate, variant_of(s));
        json_t *findings = json_loads(check_result_json(verdict).c_str(), 0, &err);
        if (verdict.status() == 2) {
            std::remove(candidate.c_str());
            json_t *answer = json_object();
            json_object_set_new(answer, "ok", json_false());
            json_object_set_new(answer, "path", json_text(key_path));
            json_object_set_new(answer, "findings",
                                json_deep_copy(json_object_get(findings, "findings")));
            json_decref(findings);
            return json_response(409, answer);
        }
        json_decref(findings);
        std::rename(candidate.c_str(), target.c_str());
        own_override_ = target;
        edits_ = std::move(edits);
        // The record re-hosts on the pair at this point, when a script is replayed.
        s.script.add(join_words({"config", board_default_, target}), "config");
        return reload_here(s, "edit " + key_path, board_default_, target);
    });
}

std::optional<std::string> tuning_api::compose_override(session &s,
                                                        const std::vector<config_edit> &edits,
                                                        std::string &why, int &status)
{
    const std::string base = fragment_ ? own_folder_ + "/fragment.json" : board_override_;
    const check_result checked = check_config_files(board_default_, base, variant_of(s));
    if (checked.status() == 2) {
        why = first_error(checked);
        status = 409;
        return std::nullopt;
    }
    json_error_t err;
    json_ptr report(json_loads(check_result_json(checked).c_str(), 0, &err));
    json_t *settings = json_object_get(report.get(), "settings");
    if (!json_is_object(settings)) {
        why = "the configuration could not be read (see the check)";
        status = 409;
        return std::nullopt;
    }
    json_ptr edited(json_deep_copy(settings));
    for (const auto &edit : edits) {
        std::string last;
        json_t *parent = member_at(edited.get(), edit.path, false, last);
        if (parent == nullptr || json_object_get(parent, last.c_str()) == nullptr) {
            why = "the configuration in force has no key \"" + edit.path + "\"";
            status = 400;
            return std::nullopt;
        }
        json_object_set_new(parent, last.c_str(),
                            json_loads(edit.value.c_str(), JSON_DECODE_ANY, &err));
    }
    if (!variant_of(s).has_limiter_with_delay)
        json_object_del(json_object_get(edited.get(), "limiter"), "withDelay");
    char *dumped = json_dumps(edited.get(), JSON_INDENT(4));
    std::string text = dumped != nullptr ? std::string(dumped) + "\n" : "{}\n";
    std::free(dumped);
    return text;
}

api_response tuning_api::reload_with_edits(session &s, const std::string &origin)
{
    std::string why;
    int status = 0;
    std::optional<std::string> text;
    if (edits_.empty()) {
        // A fragment alone is the override as it was loaded.
        text = read_text_file(own_folder_ + "/fragment.json", why);
    } else {
        text = compose_override(s, edits_, why, status);
    }
    const std::string candidate = own_folder_ + "/candidate.json";
    if (text && !write_text_file(candidate, *text, why))
        text.reset();
    if (!text)
        return refuse_reload(origin, board_default_, own_override_, why);
    const check_result verdict = check_config_files(board_default_, candidate, variant_of(s));
    if (verdict.status() == 2) {
        std::remove(candidate.c_str());
        return refuse_reload(origin, board_default_, own_override_, first_error(verdict));
    }
    std::rename(candidate.c_str(), own_override_.c_str());
    return reload_here(s, origin, board_default_, own_override_);
}

api_response tuning_api::export_fragment()
{
    return worker_.call([this](session &) -> api_response {
        if (own_override_.empty())
            return error(409, "no configuration value has been edited from the page");
        std::string why;
        const auto text = read_text_file(own_override_, why);
        if (!text)
            return error(500, why);
        return {200, *text,
                {{"Content-Disposition", "attachment; filename=\"c7e-edited.json\""}}};
    });
}

} // namespace c7ectl

// A configuration fragment loaded: the settings it changes, then the library re-hosted on it.
namespace c7ectl {

namespace {

// "path: before -> after" for each leaf that differs between two settings documents.
void setting_changes(json_t *before, json_t *after, const std::string &path, json_t *out)
{
    if (json_is_object(after) && json_is_object(before)) {
        const char *key = nullptr;
        json_t *value = nullptr;
        json_object_foreach(after, key, value)
        {
            setting_changes(json_object_get(before, key), value,
                            path.empty() ? key : path + "." + key, out);
        }
        return;
    }
    if (json_is_array(after) && json_is_array(before)) {
        for (size_t i = 0; i < json_array_size(after); ++i) {
            json_t *element = json_array_get(after, i);
            const char *name = json_string_value(json_object_get(element, "name"));
            json_t *match = nullptr;
            for (size_t j = 0; j < json_array_size(before); ++j) {
                const char *its = json_string_value(json_object_get(json_array_get(before, j), "name"));
                if (name != nullptr && its != nullptr && std::string_view(name) == its)
                    match = json_array_get(before, j);
            }
            const std::string at = path + "." + (name != nullptr ? name : std::to_string(i));
            if (match == nullptr)
                json_array_append_new(out, json_text(at + ": new"));
            else
                setting_changes(match, element, at, out);
        }
        return;
    }
    if (before != nullptr && json_equal(before, after))
        return;
    auto leaf = [](json_t *v) {
        char *text = json_dumps(v, JSON_ENCODE_ANY | JSON_COMPACT | JSON_REAL_PRECISION(9));
        std::string result = text != nullptr ? text : "?";
        std::free(text);
        return result;
    };
    const std::string was = before != nullptr ? leaf(before) : std::string("(none)");
    json_array_append_new(out, json_text(path + ": " + was + " -> " + leaf(after)));
}

} // namespace

api_response tuning_api::load_fragment(const std::string &text, bool apply)
{
    return worker_.call([this, text, apply](session &s) {
        if (auto refusal = make_own_folder())
            return *refusal;
        const std::string candidate = own_folder_ + "/candidate.json";
        std::string why;
        if (!write_text_file(candidate, text, why))
            return error(500, "cannot write " + candidate + ": " + why);
        // As the library reads it: the board's default with the fragment as its override.
        const check_result verdict = check_config_files(board_default_, candidate, variant_of(s));
        json_error_t err;
        json_ptr now(json_loads(check_result_json(configuration_.check).c_str(), 0, &err));
        json_ptr then(json_loads(check_result_json(verdict).c_str(), 0, &err));
        json_t *answer = json_object();
        json_t *changes = json_array();
        setting_changes(json_object_get(now.get(), "settings"),
                        json_object_get(then.get(), "settings"), "", changes);
        json_object_set_new(answer, "changes", changes);
        json_object_set_new(answer, "findings",
                            json_deep_copy(json_object_get(then.get(), "findings")));
        if (verdict.status() == 2 || !apply) {
            std::remove(candidate.c_str());
            json_object_set_new(answer, "ok", json_boolean(verdict.status() != 2));
            json_object_set_new(answer, "applied", json_false());
            return json_response(verdict.status() == 2 ? 409 : 200, answer);
        }
        const std::string target = own_folder_ + "/override.json";
        std::rename(candidate.c_str(), target.c_str());
        own_override_ = target;
        // In the board override's place, under the values edited from now on.
        if (!write_text_file(own_folder_ + "/fragment.json", text, why))
            return error(500, "cannot write " + own_folder_ + "/fragment.json: " + why);
        fragment_ = true;
        edits_.clear();
        s.script.add(join_words({"config", board_default_, target}), "config");
        const api_response reloaded = reload_here(s, "load fragment", board_default_, target);
        json_t *outcome = json_loads(reloaded.body.c_str(), 0, &err);
        json_object_set_new(answer, "ok", json_boolean(reloaded.status == 200));
        json_object_set_new(answer, "applied", json_boolean(reloaded.status == 200));
        json_object_set_new(answer, "reload", outcome != nullptr ? outcome : json_null());
        return json_response(reloaded.status, answer);
    });
}

} // namespace c7ectl
