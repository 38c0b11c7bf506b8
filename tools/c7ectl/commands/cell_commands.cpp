// SPDX-License-Identifier: MIT
// `controls get NAME` and `controls set NAME VALUE...`: one control of the card, read or
// written raw, as amixer's cget and cset do, with the console's decoding of the result.
#include <alsa/asoundlib.h>

#include <cstdio>

#include "card/card.h"
#include "card/card_name.h"
#include "card/cell_decode.h"
#include "card/cell_values.h"
#include "commands/command_support.h"

namespace c7ectl {

int cmd_controls_cell(session &s, arg_reader &args)
{
    const std::string action = args.word("get or set");
    const bool set = action == "set";
    const std::string name = args.word("control name");
    std::vector<std::string> words;
    while (set && args.more())
        words.push_back(args.word("value"));
    if (set && words.empty())
        args.fail("set " + name + " needs a value");
    args.done();
    const std::string what = "controls " + action;
    int alsa_error = 0;
    const auto card = read_card(s.card, alsa_error);
    if (!card) {
        std::printf("%s: cannot read hw:%s: %s\n", what.c_str(), s.card.c_str(),
                    unreachable_cause(s.card, s.emulating, alsa_error).c_str());
        return status_setup;
    }
    std::string error;
    const card_cell *cell = find_named(*card, name, error);
    if (cell == nullptr)
        args.fail(error + " on hw:" + s.card);
    if (!set) {
        std::printf("%s\n", format_cell(*cell).c_str());
        return status_ok;
    }
    // Checked in full before the card is touched: a bad value writes nothing.
    const auto wanted = cell_with_values(*cell, words, error);
    if (!wanted)
        args.fail(error);
    std::string failed;
    const int ret = write_card(s.card, {&*wanted}, failed);
    if (ret < 0) {
        std::printf("%s: writing %s failed: ALSA error %d (%s)\n", what.c_str(), cell->name.c_str(),
                    ret, snd_strerror(ret));
        return status_failed;
    }
    // What the card holds now, which is what a later read gives.
    const auto now = read_control(s.card, cell->name, alsa_error);
    std::printf("%s\n", now ? format_cell(*now).c_str() : format_cell(*wanted).c_str());
    if (s.life.initialised())
        std::printf("%s: note: the library's write cache still holds what it wrote itself; a "
                    "later request for the same value is not written again\n",
                    what.c_str());
    return status_ok;
}

} // namespace c7ectl
