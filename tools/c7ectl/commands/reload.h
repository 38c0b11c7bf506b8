// SPDX-License-Identifier: MIT
// A new configuration into a running session the way a board takes one: the library freed,
// its plug-in unloaded and loaded again, init on the new pair of files, init-done, and the
// session's own record of requests (the `trace --save` script) made again, so that the card
// ends as a fresh start on those files with the same requests would leave it.
#ifndef C7ECTL_RELOAD_H
#define C7ECTL_RELOAD_H

#include <string>
#include <vector>

#include "commands/session.h"

namespace c7ectl {

struct reload_outcome {
    // The worst status of the steps; status_setup when the plug-in could not be hosted again
    // (`problem` says why: the session has no library then).
    int status = status_ok;
    std::string problem;
    bool started = false;          // init ran (the library was living before)
    size_t requests = 0;           // the record's requests made again
    std::vector<std::string> refused; // those the new library or the console refused
    size_t cells_restored = 0;     // cells put back to what they held before the first init
    size_t cells_changed = 0;      // cells of the card that differ from before the reload
    bool card_read = false;        // the card could be read before and after
    std::string library_files;     // the library's own report of the files it now uses
};

// Keeps the card as it is before the session's first init (cmd_init, serve's start).
void note_card_before_init(session &s);

// Requests of the record that the reload makes itself (the library's life) or that would
// re-host it again.
bool reload_makes_itself(const std::string &line);

// Re-hosts the library on `path` and `override_path` (empty: none). Prints each step's
// result as the commands do, unless `quiet` (the server, whose answer says what happened and
// whose output nobody may be reading: the steps' lines go nowhere).
reload_outcome reload_library(session &s, const std::string &path,
                              const std::string &override_path, bool quiet = false);

} // namespace c7ectl

#endif
