// SPDX-License-Identifier: MIT
// `monitor [--count N] [TEXT]`: the card's control changes as they happen, decoded as
// `controls` shows them, until Ctrl-C (or N events); what `alsactl monitor` and `amixer events`
// show, with the values.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdio>

#include "card/card_events.h"
#include "card/card_name.h"
#include "card/cell_decode.h"
#include "card/cell_values.h"
#include "commands/command_support.h"
#include "support/interrupt.h"

namespace c7ectl {

namespace {

void print_event(const card_event &e)
{
    switch (e.what) {
    case card_event::removed:
        std::printf("removed: %s\n", e.name.c_str());
        break;
    case card_event::added:
        std::printf("added: %s\n", e.cell ? format_cell(*e.cell).c_str() : e.name.c_str());
        break;
    case card_event::value:
        // A control that cannot be read any more still had its change.
        std::printf("%s\n",
                    e.cell ? format_cell(*e.cell).c_str() : (e.name + " (cannot be read)").c_str());
        break;
    }
}

} // namespace

int cmd_monitor(session &s, arg_reader &args)
{
    int64_t limit = 0; // 0: until Ctrl-C
    std::string filter;
    while (args.more()) {
        if (args.peek() == "--count") {
            args.word("--count");
            limit = args.integer("event count", 1, 1000000000);
        } else if (args.peek().starts_with("--")) {
            args.fail("unknown option '" + std::string(args.peek()) + "'");
        } else if (filter.empty()) {
            filter = args.word("text");
        } else {
            args.fail("one TEXT at most");
        }
    }
    args.done();
    // Caught before the card is opened: a Ctrl-C from here on ends the monitor, not the console.
    const interrupt_catcher catcher;
    card_events events;
    const int opened = events.open(s.card);
    if (opened < 0) {
        std::printf("monitor: cannot watch hw:%s: %s\n", s.card.c_str(),
                    unreachable_cause(s.card, s.emulating, opened).c_str());
        return status_setup;
    }
    // Said once the subscription stands, so that a writer started on this line is seen.
    std::printf("monitor: listening on hw:%s%s%s (Ctrl-C ends)\n", s.card.c_str(),
                filter.empty() ? "" : ", controls containing ", filter.c_str());
    std::fflush(stdout);
    int64_t shown = 0;
    std::vector<card_event> pending;
    while (limit == 0 || shown < limit) {
        pending.clear();
        const int ret = events.wait(pending);
        for (const card_event &e : pending) {
            if (limit != 0 && shown >= limit)
                break;
            if (!filter.empty() && !contains_ignoring_case(e.name, filter))
                continue;
            print_event(e);
            ++shown;
        }
        std::fflush(stdout);
        if (ret == 1) {
            // The terminal echoed ^C where the cursor stood.
            if (isatty(STDOUT_FILENO) != 0)
                std::fputs("\n", stdout);
            break;
        }
        if (ret < 0) {
            std::printf("monitor: hw:%s: ALSA error %d (%s)\n", s.card.c_str(), ret,
                        snd_strerror(ret));
            return status_failed;
        }
    }
    std::printf("monitor: %lld event%s\n", static_cast<long long>(shown), shown == 1 ? "" : "s");
    return status_ok;
}

} // namespace c7ectl
