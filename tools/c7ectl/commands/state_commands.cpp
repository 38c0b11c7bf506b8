// SPDX-License-Identifier: MIT
// The card's cells in a file: saved, compared before -> after, and written back.
#include "commands/state_commands.h"

#include <alsa/asoundlib.h>

#include <cstdio>

#include "card/card_json.h"
#include "card/cell_values.h"
#include "support/file_text.h"
#include "support/json.h"

namespace c7ectl {

namespace {

std::optional<saved_state> load_state(const char *what, const std::string &file,
                                      const std::string &filter)
{
    std::string why;
    const auto text = read_text_file(file, why);
    if (!text) {
        std::printf("%s: %s\n", what, why.c_str());
        return std::nullopt;
    }
    int line = 0;
    auto saved = snapshot_from_json(*text, why, line);
    if (!saved) {
        if (line > 0)
            std::printf("%s: %s:%d: %s; the file is not used\n", what, file.c_str(), line,
                        why.c_str());
        else
            std::printf("%s: '%s' is not a saved state: %s\n", what, file.c_str(), why.c_str());
        return std::nullopt;
    }
    sort_natural(saved->snapshot);
    if (!filter.empty()) {
        std::erase_if(saved->snapshot.cells, [&](const card_cell &cell) {
            return !contains_ignoring_case(cell.name, filter);
        });
    }
    return saved;
}

std::string quoted_items(const std::vector<std::string> &items)
{
    std::string text;
    for (const auto &item : items)
        text += (text.empty() ? "\"" : " \"") + item + "\"";
    return text.empty() ? "none" : text;
}

void print_changes(const std::vector<cell_change> &changes)
{
    for (const auto &change : changes)
        std::printf("%s\n", format_change(change).c_str());
}

// Why the card cannot take the file's value of a cell, or "" when it can.
std::string why_not_writable(const card_cell &want, const card_cell *now, const std::string &card,
                             bool states_items)
{
    if (now == nullptr)
        return "not on hw:" + card;
    if (now->type != want.type) {
        const auto said = [](cell_type t) {
            return t == cell_type::other ? "of another type" : cell_type_name(t);
        };
        return std::string(said(want.type)) + " in the file, " + said(now->type) + " on the card";
    }
    if (now->type == cell_type::other)
        return "of a type the console cannot write";
    if (now->count != want.count)
        return std::to_string(want.count) + (want.type == cell_type::bytes ? " bytes" : " values") +
               " in the file, " + std::to_string(now->count) + " on the card";
    // An index means the item of that place in the list: another list, another meaning.
    if (states_items && now->type == cell_type::enumerated && want.items != now->items)
        return "items " + quoted_items(want.items) + " in the file, " + quoted_items(now->items) +
               " on the card";
    if (!now->writable)
        return "read-only on the card";
    if (now->locked)
        return "locked by another program";
    for (long v : want.values) {
        if (now->type == cell_type::integer && (v < now->minimum || v > now->maximum))
            return "value " + std::to_string(v) + " outside the card's range " +
                   std::to_string(now->minimum) + " to " + std::to_string(now->maximum);
        if (now->type == cell_type::enumerated &&
            (v < 0 || static_cast<size_t>(v) >= now->items.size()))
            return "item " + std::to_string(v) + " beyond the card's " +
                   std::to_string(now->items.size()) + " items";
        if (now->type == cell_type::boolean && v != 0 && v != 1)
            return "value " + std::to_string(v) + " is not on or off";
    }
    return "";
}

} // namespace

int save_controls(const session &s, const card_snapshot &card, const std::string &file)
{
    const std::string text = json_text_of(snapshot_to_json(card, s.card)) + "\n";
    std::string why;
    if (!write_text_file(file, text, why)) {
        std::printf("controls --save: %s\n", why.c_str());
        return status_usage;
    }
    std::printf("controls --save: %zu controls of hw:%s saved to %s\n", card.cells.size(),
                s.card.c_str(), file.c_str());
    return status_ok;
}

int diff_file_with_card(const session &s, const card_snapshot &card, const std::string &file,
                        const std::string &filter)
{
    const auto saved = load_state("controls --diff", file, filter);
    if (!saved)
        return status_usage;
    const std::string card_name = "hw:" + s.card;
    std::printf("controls --diff: %s -> %s\n", file.c_str(), card_name.c_str());
    const auto changes = diff_snapshots(saved->snapshot, card);
    print_changes(changes);
    std::printf("controls --diff: %zu of %zu controls differ (%s -> %s)\n", changes.size(),
                card.cells.size(), file.c_str(), card_name.c_str());
    return status_ok;
}

int diff_files(const std::string &before, const std::string &after, const std::string &filter)
{
    const auto first = load_state("controls --diff", before, filter);
    if (!first)
        return status_usage;
    const auto second = load_state("controls --diff", after, filter);
    if (!second)
        return status_usage;
    std::printf("controls --diff: %s -> %s\n", before.c_str(), after.c_str());
    const auto changes = diff_snapshots(first->snapshot, second->snapshot);
    print_changes(changes);
    std::printf("controls --diff: %zu of %zu controls differ (%s -> %s)\n", changes.size(),
                second->snapshot.cells.size(), before.c_str(), after.c_str());
    return status_ok;
}

int restore_controls(session &s, const card_snapshot &card, const std::string &file,
                     const std::string &filter, bool force)
{
    const char *what = "controls --restore";
    const auto saved = load_state(what, file, filter);
    if (!saved)
        return status_usage;
    // A state kept from another card is most likely the wrong file: written only when asked.
    if (saved->card && *saved->card != s.card) {
        std::printf("%s: %s:%d: saved from hw:%s, not from hw:%s; %s\n", what, file.c_str(),
                    saved->card_line, saved->card->c_str(), s.card.c_str(),
                    force ? "written all the same (--force)"
                          : "nothing written (--force writes it all the same)");
        if (!force)
            return status_usage;
    }
    // The card as it is, then the file: what each write will change.
    const std::vector<cell_change> changes = diff_snapshots(card, saved->snapshot);
    std::vector<const cell_change *> writes;
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const auto &change : changes) {
        if (change.after == nullptr)
            continue; // on the card, not in the file: left as it is
        const auto entry = saved->entries.find(change.name);
        const bool found = entry != saved->entries.end();
        const std::string why = why_not_writable(*change.after, change.before, s.card,
                                                 found && entry->second.states_items);
        if (why.empty())
            writes.push_back(&change);
        else
            skipped.emplace_back(change.name, why + " (" + file + ":" +
                                                  std::to_string(found ? entry->second.line : 0) +
                                                  ")");
    }
    if (!skipped.empty() && !force) {
        for (const auto &[name, why] : skipped)
            std::printf("  %s: %s\n", name.c_str(), why.c_str());
        std::printf("%s: nothing written: %zu of the %zu controls of %s that differ from hw:%s "
                    "cannot be written (--force writes the other %zu)\n",
                    what, skipped.size(), skipped.size() + writes.size(), file.c_str(),
                    s.card.c_str(), writes.size());
        return status_usage;
    }
    size_t written = 0;
    size_t failed = 0;
    for (const cell_change *change : writes) {
        std::string name;
        const int ret = write_card(s.card, {change->after}, name);
        if (ret < 0) {
            std::printf("  %s: not written: ALSA error %d (%s)\n", change->name.c_str(), ret,
                        snd_strerror(ret));
            ++failed;
            if (!force) {
                std::printf("%s: stopped at %s; %zu controls written before it\n", what,
                            change->name.c_str(), written);
                return status_failed;
            }
            continue;
        }
        std::printf("%s\n", format_change(*change).c_str());
        s.script.add(cell_set_command(*change->after));
        ++written;
    }
    for (const auto &[name, why] : skipped)
        std::printf("  %s: skipped: %s\n", name.c_str(), why.c_str());
    std::printf("%s: %zu controls written from %s, %zu skipped, %zu failed\n", what, written,
                file.c_str(), skipped.size(), failed);
    if (s.life.initialised() && written != 0)
        std::printf("%s: note: the library's write cache still holds what it wrote itself; a "
                    "later request for the same value is not written again\n",
                    what);
    return worse_status(skipped.empty() ? status_ok : status_usage,
                        failed == 0 ? status_ok : status_failed);
}

} // namespace c7ectl
