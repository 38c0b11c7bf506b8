// SPDX-License-Identifier: MIT
// What may stand at the cursor of a console line: command names, ports, the usage text's own
// words (on|off, get|set, emu's subcommands), options, enhancement names and cell names.
// Kept apart from libedit so that a test can ask it for any line.
#ifndef C7ECTL_COMPLETION_H
#define C7ECTL_COMPLETION_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace c7ectl {

// Where the names come from; asked only when the place being completed takes them.
struct completion_names {
    std::function<std::vector<std::string>()> cells;        // the card's control names
    std::function<std::vector<std::string>()> enhancements; // of the configuration in force
    // The card's simple controls (amixer's scontrols), as sget and sset name them.
    std::function<std::vector<std::string>()> simple_controls = nullptr;
};

struct completion {
    size_t start = 0;               // where the word being completed begins in the line
    std::vector<std::string> words; // what may stand there, quoted as the console splits words
    bool files = false;             // the place takes a file name: complete file names
};

struct session;
// The names of the session's card's simple controls, for `simple_controls` (empty when the
// card does not open).
std::vector<std::string> simple_control_names(session &s);

// The candidates for the word that ends where `line` ends (the line up to the cursor). Names
// match in any case, as `controls` filters; a name with blanks or quotes comes in quotes.
completion complete_line(std::string_view line, const completion_names &names);

// The file names that complete `typed` (a path as typed so far): directories end in '/', so
// that completion goes on inside them; in natural order.
std::vector<std::string> file_candidates(const std::string &typed);

// A word as the console's splitter reads it back: plain, or in double quotes (single quotes
// when it holds a double quote). `open_quote`: the quote the user already typed, if any.
std::string quote_word(const std::string &word, char open_quote = '\0');

} // namespace c7ectl

#endif
