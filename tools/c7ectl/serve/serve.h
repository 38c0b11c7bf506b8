// SPDX-License-Identifier: MIT
// `c7ectl serve`: the tuning page. Hosts the plug-in like the console and serves one page,
// compiled into the console, that shows and edits the card's EQ, meters and enhancements.
#ifndef C7ECTL_SERVE_SERVE_H
#define C7ECTL_SERVE_SERVE_H

#include <string>

#include "commands/session.h"

namespace c7ectl {

constexpr const char *serve_default_listen = "127.0.0.1:8077";

struct serve_options {
    std::string listen = serve_default_listen; // ADDR:PORT ([ADDR]:PORT for IPv6); port 0 picks one
    std::string config;             // loaded into the library after init; default: the library's
    std::string config_override;    // files
    int header_timeout_ms = 2000;   // a client's time to deliver a request's headers
    int request_timeout_ms = 10000; // a client's time to deliver a whole request
    bool watch = false;             // reload when either configuration file changes on disk
};

// Runs until SIGINT or SIGTERM; returns the console's exit status.
int serve(session &s, const serve_options &options);

} // namespace c7ectl

#endif
