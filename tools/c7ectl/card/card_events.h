// SPDX-License-Identifier: MIT
// The card's control events as they happen (what `alsactl monitor` and `amixer events` show):
// a handle that subscribed to them, waited on until an event or a Ctrl-C.
#ifndef C7ECTL_CARD_EVENTS_H
#define C7ECTL_CARD_EVENTS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"

namespace c7ectl {

struct card_event {
    enum kind { value, added, removed } what = value;
    std::string name;
    std::optional<card_cell> cell; // value and added: the control as read after the event
};

class card_events {
  public:
    card_events();
    ~card_events();
    card_events(const card_events &) = delete;
    card_events &operator=(const card_events &) = delete;

    // Opens "hw:<card>", loads its controls and subscribes to its events: 0 or the ALSA error.
    int open(const std::string &card);
    // Waits for the next events and appends them: 0, 1 when a Ctrl-C ended the wait, or the
    // ALSA error (the card went away).
    int wait(std::vector<card_event> &events);

  private:
    struct handle;
    std::unique_ptr<handle> handle_;
    std::string card_;
};

} // namespace c7ectl

#endif
