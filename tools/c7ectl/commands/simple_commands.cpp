// SPDX-License-Identifier: MIT
// `controls sget NAME`, `controls sset NAME VALUE...`, `controls scontrols` and `controls
// scontents`: the card's simple controls (a volume and a switch of one name, the enumerated
// muxes), shown and set as amixer's commands of the same names do, through alsa-lib's simple
// mixer.
#include <cerrno>
#include <cstdio>

#include "card/card_name.h"
#include "card/simple_controls.h"
#include "commands/command_support.h"
#include "commands/completion.h"

namespace c7ectl {

namespace {

void print_lines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        std::printf("%s\n", line.c_str());
}

// The card's simple mixer, or nothing with the failure reported and its status set.
bool open_mixer(const session &s, const std::string &what, simple_mixer &mixer, int &status)
{
    const int ret = mixer.open(s.card);
    if (ret >= 0)
        return true;
    std::printf("%s: cannot read hw:%s: %s\n", what.c_str(), s.card.c_str(),
                unreachable_cause(s.card, s.emulating, ret).c_str());
    status = status_setup;
    return false;
}

int read_failed(const std::string &what, const simple_id &id, int alsa_error)
{
    std::printf("%s: reading %s failed: %s\n", what.c_str(),
                simple_id_text(id.name, id.index).c_str(), alsa_error_words(alsa_error).c_str());
    return alsa_error == -ENODEV ? status_setup : status_failed;
}

int list_simple(session &s, arg_reader &args, bool contents)
{
    args.done();
    const std::string what = contents ? "controls scontents" : "controls scontrols";
    simple_mixer mixer;
    int status = status_ok;
    if (!open_mixer(s, what, mixer, status))
        return status;
    for (const simple_id &id : mixer.controls()) {
        if (!contents) {
            std::printf("Simple mixer control %s\n", simple_id_text(id.name, id.index).c_str());
            continue;
        }
        int alsa_error = 0;
        const auto control = mixer.read(id, alsa_error);
        if (!control)
            return read_failed(what, id, alsa_error);
        print_lines(simple_control_lines(*control));
    }
    return status_ok;
}

} // namespace

std::vector<std::string> simple_control_names(session &s)
{
    std::vector<std::string> names;
    simple_mixer mixer;
    if (ready_card(s) != status_ok || mixer.open(s.card) < 0)
        return names;
    for (const simple_id &id : mixer.controls())
        names.push_back(id.name);
    return names;
}

int cmd_controls_simple(session &s, arg_reader &args)
{
    const std::string action = args.word("sget, sset, scontrols or scontents");
    if (action == "scontrols" || action == "scontents")
        return list_simple(s, args, action == "scontents");
    const bool set = action == "sset";
    const std::string given = args.word("simple control");
    const std::vector<std::string> words = request_values(args, set, "sset", given);
    std::string error;
    const auto wanted = parse_simple_id(given, error);
    if (!wanted)
        args.fail(error);
    const std::string what = "controls " + action;
    simple_mixer mixer;
    int status = status_ok;
    if (!open_mixer(s, what, mixer, status))
        return status;
    const auto id = mixer.find(*wanted, error);
    if (!id)
        args.fail(error + " on hw:" + s.card + " (controls scontrols lists them)");
    int alsa_error = 0;
    auto control = mixer.read(*id, alsa_error);
    if (!control)
        return read_failed(what, *id, alsa_error);
    if (!set) {
        print_lines(simple_control_lines(*control));
        return status_ok;
    }
    // Every word checked before the card is touched: a bad one writes nothing. The values
    // themselves are worked out afresh for each word, from what the ones before it left.
    bool capture = false;
    for (const std::string &word : words) {
        if (!simple_writes_for(*control, word, capture, error))
            args.fail(error);
    }
    capture = false;
    for (const std::string &word : words) {
        const auto writes = simple_writes_for(*control, word, capture, error);
        if (!writes)
            args.fail(error);
        for (const simple_write &step : *writes) {
            const int ret = mixer.write(*id, step);
            if (ret < 0) {
                std::printf("%s: writing %s failed: %s\n", what.c_str(),
                            simple_id_text(id->name, id->index).c_str(),
                            alsa_error_words(ret).c_str());
                return ret == -ENODEV ? status_setup : status_failed;
            }
        }
        control = mixer.read(*id, alsa_error);
        if (!control)
            return read_failed(what, *id, alsa_error);
    }
    print_lines(simple_control_lines(*control));
    if (s.life.initialised())
        std::printf("%s: note: the library's write cache still holds what it wrote itself; a "
                    "later request for the same value is not written again\n",
                    what.c_str());
    return status_ok;
}

} // namespace c7ectl
