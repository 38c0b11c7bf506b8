// SPDX-License-Identifier: MIT
// The session's requests as a console script: every command that changed or may have changed
// what the library or the card holds, in the console's own syntax, in the order it ran, so that
// `c7ectl -f FILE` on a fresh card makes the same requests and leaves the same cells.
#ifndef C7ECTL_SESSION_SCRIPT_H
#define C7ECTL_SESSION_SCRIPT_H

#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"

namespace c7ectl {

struct session;

class session_script {
  public:
    void add(std::string line) { add(std::move(line), {}); }
    // A request that sets what `setting` names, whatever was asked before (one EQ band, say):
    // an earlier line of the same setting goes, and this one comes last, so a day of edits
    // keeps one line a setting and replays to the same card.
    void add(std::string line, std::string setting);
    const std::vector<std::string> &lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    std::vector<std::string> settings_; // beside each line; empty: a request of its own
};

// One word as the console's splitter reads it back: quoted when it holds blanks, quotes, '#'
// or ';', or is empty.
std::string quote_word(std::string_view word);
std::string join_words(const std::vector<std::string> &words);
// The shortest decimal that reads back as the same double.
std::string exact_number(double value);

// After a command of the console ran with `status`: keeps it when it succeeded and is a request
// (the slots, init and free, config, controls set); reads, help and the emulator's bench
// commands are not.
void record_command(session &s, const std::vector<std::string> &words, int status);
// "controls set NAME V,V,..." that writes `cell`'s values as they are.
std::string cell_set_command(const card_cell &cell);

// The script: a comment header (card, time, the configuration in force, how to replay it), then
// one request a line.
std::string script_text(const session &s);

} // namespace c7ectl

#endif
