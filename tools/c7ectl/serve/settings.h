// SPDX-License-Identifier: MIT
// What one request of the page sets, as one key: the session's record keeps the latest line of
// each key (an earlier one goes), and the worker's queue lets a waiting write give way to a
// later one of the same key. Both take the key from here, so that what the queue coalesces is
// exactly what the record would have collapsed.
#ifndef C7ECTL_SERVE_SETTINGS_H
#define C7ECTL_SERVE_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

#include "serve/eq_view.h"

namespace c7ectl {

// One band of one block and bank of a port: "eq out comp 1", "eq out dynamic:2 4".
std::string band_setting(const band_target &t, size_t bank, size_t band);
// The band a page request names (a chain and its band number), whichever chain names it: the
// speaker's preset bands and the preset chain's are the same setting. Empty for a band that no
// slot writes, or one the chain does not have.
std::string band_setting(const std::string &chain, size_t band);
// The setting a port request (the console's words) sets whole, whatever was asked before:
// "gain out", "mute in", "tone", "supp-freq". Empty for a request whose effect depends on what
// came before it (`gain PORT reapply`, a `tone` that takes the remembered frequency and gain),
// which is kept each time.
std::string request_setting(const std::vector<std::string> &words);

} // namespace c7ectl

#endif
