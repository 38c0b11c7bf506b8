// SPDX-License-Identifier: MIT
// What the page of `serve` asks for and what it may change, as JSON: the parameter map's facts,
// the card's EQ chains, the meters, the enhancements, band writes, the trace and the check.
// Requests are checked here before anything reaches the plug-in; every plug-in and card access
// runs on the worker.
#ifndef C7ECTL_SERVE_API_H
#define C7ECTL_SERVE_API_H

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/session_script.h"
#include "serve/check_view.h"
#include "serve/trace.h"
#include "serve/worker.h"

namespace c7ectl {

struct api_response {
    int status = 200;
    std::string body; // JSON, but for the exported script
    std::vector<std::pair<std::string, std::string>> headers{};
};

// Limits of a band request (also sent to the page for its controls).
constexpr double band_min_hz = 10.0;
constexpr double band_max_hz = 23000.0;
constexpr double band_max_gain_db = 24.0;
constexpr double band_min_q = 0.1;
constexpr double band_max_q = 10.0;

class tuning_api {
  public:
    tuning_api(plugin_worker &worker, configuration_in_use configuration);

    api_response state();
    // The parameter map's facts the page computes with (sample rate, tables, counts).
    static api_response facts();
    api_response levels();
    // POST /api/meters {"follow": "out-processed"} reads that meter alone, as often as the
    // library lets it; {"follow": null} reads each in turn again.
    api_response follow_meter(const std::string &body);
    // The compressors' static curves, the soft clip and their switches, as the card holds them.
    api_response dynamics();
    api_response trace();
    api_response check();
    api_response select_enhancement(const std::string &body);
    api_response write_band(const std::string &body);
    // Re-hosts the library on the files of the configuration in use as they stand on disk now
    // (a board's restart, with the session's requests made again; commands/reload.h). A file
    // the check refuses leaves the library running as it was, and the answer says why.
    // `origin`: "page" (POST /api/reload) or "watch" (a file changed on disk).
    api_response reload(const std::string &body);
    api_response reload_from(const std::string &origin);

    // Keep, compare, load (keep.cpp). A snapshot ("A", "B") is the whole tuning: the session's
    // record of requests and the configuration files in force; recalling one re-hosts the
    // library on its files and makes its requests again. A load takes a session script
    // (`trace --save`) or a saved card state (`controls --save`): with "apply": false it
    // answers the difference from what is in force, with true it applies it.
    api_response save_snapshot(const std::string &body);
    api_response recall_snapshot(const std::string &body);
    api_response load(const std::string &body);
    // A configuration fragment (an override's text): the settings it changes, the check's
    // findings; applied, it becomes the server's own override and the library reloads on it.
    api_response load_fragment(const std::string &text, bool apply);

    // The port settings (ports.cpp... here): one console command of the slots the framework
    // calls for gains, mutes, the amplifier, loopbacks, two-way, VAD, input type, the tone and
    // the background-noise reference, run as the console runs it and kept in the record; its
    // printed answer (the library's, or the console's refusal of a value) comes back whole.
    // GET /api/ports: the tables' ranges of the output and input ports.
    api_response port_request(const std::string &body);
    api_response ports();

    // The configuration's values as edits (GET /api/schema: every key's type, unit, default and
    // range from the library's own tables, so a new key appears without page code). An edit
    // (POST /api/config {"path": "enhancements.music.lowCompression.compression.postGain",
    // "value": 4.5}) writes the configuration in force with that value into an override of the
    // server's own (`folder`, never the board's files), checked first, and reloads on it.
    // GET /api/export/fragment answers that override: the values edited, as a configuration.
    static api_response schema();
    api_response edit_config(const std::string &body);
    api_response export_fragment();
    // The files the configuration in use names, for the watch.
    std::vector<std::string> configuration_files() const;

    // What was tuned, to keep (export.cpp): the session's requests as a console script, and the
    // enhancement in force as a configuration of its own.
    api_response export_script();
    api_response export_config();

    // A JSON error body: {"error": message}.
    static api_response error(int status, const std::string &message);

  private:
    std::optional<std::string> changed_since_selection(session &s) const;
    // On the worker: the folder the server writes its override and candidates in.
    std::optional<api_response> make_own_folder();
    // On the worker: the library re-hosted on the pair, the record made again.
    api_response reload_here(session &s, const std::string &origin,
                             const std::string &default_path, const std::string &override_path);
    // On the worker: a reload refused before anything was loaded, `why` said on every page.
    api_response refuse_reload(const std::string &origin, const std::string &default_path,
                               const std::string &override_path, const std::string &why);
    // On the worker: the text of the server's own override for `edits`: the board's files as
    // they stand on disk (or a fragment loaded in their override's place) with each value
    // edited on the page on top. Empty with `why` and the status to answer when the board's
    // files are refused (409) or an edited key is not in them (400).
    struct config_edit {
        std::string path;
        std::string value; // JSON
    };
    std::optional<std::string> compose_override(session &s, const std::vector<config_edit> &edits,
                                                std::string &why, int &status);
    // On the worker: the own override written again from the board's files as they stand and
    // the page's edits, then the library re-hosted on it (a reload, from the page or the
    // watch, while the page's edits are in force).
    api_response reload_with_edits(session &s, const std::string &origin);
    struct snapshot {
        session_script script;
        std::string default_path;
        std::string override_path;
        std::string enhancement;
        std::string saved_at;
        // The page's edits then, and the server's own override and fragment as they were
        // (those files are written again by later edits).
        std::vector<config_edit> edits{};
        bool fragment = false;
        std::string override_text{};
        std::string fragment_text{};
    };
    // Touched inside worker calls only; the state lists them, by name.
    std::map<std::string, snapshot> snapshots_;
    std::string own_folder_;   // where the server writes its override
    std::string own_override_; // that file, once an edit wrote it
    // The files the server started on: the board's, under the page's edits.
    std::string board_default_;
    std::string board_override_;
    // The values edited on the page, in order, one a key; and whether a fragment loaded from
    // the page (own_folder_/fragment.json) stands in the board override's place under them.
    std::vector<config_edit> edits_;
    bool fragment_ = false;
    unsigned long snapshot_changes_ = 0;

    plugin_worker &worker_;
    // Written on the worker only (a reload), under the lock; read on the worker, or copied
    // under the lock elsewhere.
    configuration_in_use configuration_;
    mutable std::mutex configuration_mutex_;
    // Under that lock too: which files are in force and what stands on what (the board's
    // files, a fragment, the page's edits), as GET /api/check says it; empty: the board's.
    std::string layers_;
    std::string layers_json() const;
    configuration_in_use configuration_copy() const;
    // The last reload's answer (JSON; empty before the first), and how many there were: the
    // state carries both so that every page sees a reload, whoever made it.
    std::string last_reload_;
    unsigned long reloads_ = 0;
    // Touched inside worker calls only.
    trace_log log_;
    std::optional<std::string> active_enhancement_;
    // The card just after that selection, and the cells the selection wrote: the configuration
    // export holds what they held then, and refuses when something has changed them since.
    card_snapshot selection_card_;
    std::vector<std::string> selection_cells_;
    // The last state answered and what it was made from: the page polls, and a card that has
    // not changed gives the same answer without its curves being drawn and printed again.
    std::string state_key_;
    std::string state_body_;
};

} // namespace c7ectl

#endif
