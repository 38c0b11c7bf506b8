// SPDX-License-Identifier: MIT
// `controls get CONTROL` and `controls set CONTROL VALUE...`: one control of the card, read or
// written, as amixer's cget and cset do, with the console's decoding of the result. A request
// costs what it touches: the card stays open for the session's run of cell requests, and only
// the one control is read and written.
#include <alsa/asoundlib.h>

#include <cstdio>

#include "card/card.h"
#include "card/card_name.h"
#include "card/cell_decode.h"
#include "card/cell_values.h"
#include "commands/command_support.h"

namespace c7ectl {

namespace {

// The session's open card, opened when it is not open yet (or open on another card).
card_handle *open_cells(session &s, int &alsa_error)
{
    alsa_error = 0;
    if (!s.cell_card || !s.cell_card->is_open() || s.cell_card->card() != s.card) {
        s.cell_card = std::make_shared<card_handle>();
        alsa_error = s.cell_card->open(s.card);
        if (alsa_error < 0) {
            s.cell_card.reset();
            return nullptr;
        }
    }
    return s.cell_card.get();
}

} // namespace

int cmd_controls_cell(session &s, arg_reader &args)
{
    const std::string action = args.word("get or set");
    const bool set = action == "set";
    const std::string name = args.word("control name");
    const std::vector<std::string> words = request_values(args, set, "set", name);
    std::string error;
    const auto address = parse_control_address(name, error);
    if (!address)
        args.fail(error);
    const std::string what = "controls " + action;
    int alsa_error = 0;
    card_handle *card = open_cells(s, alsa_error);
    if (card == nullptr) {
        std::printf("%s: cannot read hw:%s: %s\n", what.c_str(), s.card.c_str(),
                    unreachable_cause(s.card, s.emulating, alsa_error).c_str());
        return status_setup;
    }
    const control_id *found = find_addressed(card->controls(), *address, error);
    if (found == nullptr) {
        // The list is the one read at the open: a control added since is found on a new one.
        s.cell_card.reset();
        card = open_cells(s, alsa_error);
        found = card != nullptr ? find_addressed(card->controls(), *address, error) : nullptr;
        if (found == nullptr)
            args.fail(error + " on hw:" + s.card);
    }
    const control_id id = *found;
    const auto cell = card->read(id.numid, alsa_error);
    if (!cell) {
        s.cell_card.reset();
        std::printf("%s: reading %s failed: ALSA error %d (%s)\n", what.c_str(), id.name.c_str(),
                    alsa_error, snd_strerror(alsa_error));
        return alsa_error == -ENODEV ? status_setup : status_failed;
    }
    if (!set) {
        std::printf("%s\n", format_cell(*cell).c_str());
        return status_ok;
    }
    // Checked in full before the card is touched: a bad value writes nothing.
    const auto wanted = cell_with_values(*cell, words, error);
    if (!wanted)
        args.fail(error);
    // The words as they go to the card, so that a value given in a unit shows what it became.
    if (const std::string written = describe_words_written(*wanted); !written.empty())
        std::printf("%s %s: writing %s\n", what.c_str(), cell->name.c_str(), written.c_str());
    const int ret = card->write(*wanted);
    if (ret < 0) {
        s.cell_card.reset();
        std::printf("%s: writing %s failed: ALSA error %d (%s)\n", what.c_str(), cell->name.c_str(),
                    ret, snd_strerror(ret));
        return status_failed;
    }
    // What the card holds now, which is what a later read gives.
    const auto now = card->read(id.numid, alsa_error);
    std::printf("%s\n", now ? format_cell(*now).c_str() : format_cell(*wanted).c_str());
    if (s.life.initialised())
        std::printf("%s: note: the library's write cache still holds what it wrote itself; a "
                    "later request for the same value is not written again\n",
                    what.c_str());
    return status_ok;
}

} // namespace c7ectl
