// SPDX-License-Identifier: MIT
// The trace of `serve`: which cells each action of the page wrote, decoded as `controls` shows
// them. On the emulated codec from its journal (every write, in order, also those that left a
// cell as it was); on a real card from the cells that differ before and after the action.
#ifndef C7ECTL_SERVE_TRACE_H
#define C7ECTL_SERVE_TRACE_H

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"
#include "commands/session.h"

namespace c7ectl {

struct traced_write {
    std::string cell;
    std::string decoded; // format_cell's line
    bool refused = false;
};

struct trace_entry {
    unsigned long number = 0;
    std::string action;
    std::string result;
    std::string source; // "journal" or "cells that changed"
    std::vector<traced_write> writes;
};

// Drops what the card's journal holds (the level cycle's routing writes, card reads).
void forget_writes(session &s);

// Brackets one action on the worker thread.
class action_recorder {
  public:
    explicit action_recorder(session &s);
    trace_entry finish(std::string action, std::string result);

  private:
    session &session_;
    std::optional<card_snapshot> before_;
};

// The last entries, newest last; lives on the worker thread.
class trace_log {
  public:
    const trace_entry &add(trace_entry entry);
    const std::deque<trace_entry> &entries() const { return entries_; }

  private:
    std::deque<trace_entry> entries_;
    unsigned long next_ = 1;
};

} // namespace c7ectl

#endif
