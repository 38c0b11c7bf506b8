// SPDX-License-Identifier: MIT
// `emu SUBCOMMAND ...`: the emulated codec's bench (signal levels, program variants, faults,
// unplugging) and what the library wrote to it.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "card/card.h"
#include "card/cell_decode.h"
#include "card/words.h"
#include "commands/command_support.h"
#include "emulation/emulation.h"
#include "support/text.h"

namespace c7ectl {

namespace {

// What the library wrote since the last listing, in order, decoded like `controls`; with the
// count at the end when `footer`.
void print_writes(const emulator_api &emu, bool footer = true)
{
    // Enumerated writes carry item indices: the names come from the card itself.
    int alsa_error = 0;
    // Reading the card may fail without stopping the listing: `card` is then empty, the lookup
    // further down gives null, and enumerated writes appear with their numbers but no item names.
    const auto card = read_card(EMU_CARD_NAME, alsa_error);
    const size_t n = emu.journal_size();
    size_t shown = 0;
    for (size_t i = 0; i < n; ++i) {
        const emu_access *access = emu.journal_at(i);
        // Entries of other kinds are passed over before `shown` grows, so the footer counts writes
        // alone, not the journal's length.
        if (access == nullptr || access->op != EMU_OP_WRITE)
            continue;
        ++shown;
        card_cell cell;
        cell.name = access->name;
        cell.count = access->count;
        if (access->type == EMU_TYPE_BYTES) {
            cell.type = cell_type::bytes;
            // The count in the entry may be larger than what its fixed array holds, so it is
            // capped before the copy. `cell.count` keeps the full figure, while `bytes` and the
            // hex text stop at EMU_MAX_BYTES.
            const size_t count = std::min<size_t>(access->count, EMU_MAX_BYTES);
            cell.bytes.assign(access->bytes, access->bytes + count);
            // The bytes themselves for cells up to one biquad; larger ones decoded only.
            const std::string hex =
                count <= biquad_bytes
                    ? " = " + hex_bytes({access->bytes, count}, {word_bytes, " ", " | "})
                    : std::string();
            // A write the card turned down is listed too, marked by its negative result, and it
            // counts in the footer.
            std::printf("  write %s%s%s\n", format_cell(cell).c_str(), hex.c_str(),
                        access->result < 0 ? " (refused)" : "");
            continue;
        }
        std::printf("  write %s =", access->name);
        const size_t count = std::min<size_t>(access->count, EMU_MAX_VALUES);
        for (size_t v = 0; v < count; ++v)
            std::printf(" %ld", access->values[v]);
        // Null when the card could not be read or has no cell of this name; the line then ends
        // after the plain numbers.
        const card_cell *known = card ? card->find(access->name) : nullptr;
        if (known != nullptr && known->type == cell_type::enumerated) {
            std::string items;
            for (size_t v = 0; v < count; ++v) {
                // The index is whatever the writer passed, so its sign is checked before the cast
                // and its size before the lookup. With items Off and On, the values 1 and 7 print
                // as "= 1 7 (On ?)".
                const long index = access->values[v];
                items += (v == 0 ? "" : " ") +
                         (index >= 0 && static_cast<size_t>(index) < known->items.size()
                              ? known->items[static_cast<size_t>(index)]
                              : std::string("?"));
            }
            std::printf(" (%s)", items.c_str());
        }
        std::printf("%s\n", access->result < 0 ? " (refused)" : "");
    }
    if (footer)
        std::printf("emu writes: %zu\n", shown);
    // Cleared with or without the footer, so each listing starts where the last one ended: writes
    // shown by print_command_writes do not come up again in a later `emu writes`.
    emu.journal_clear();
}

} // namespace

// Lists the pending writes without the closing count, and does nothing when the console drives a
// real card or has no emulator.
void print_command_writes(const session &s)
{
    const emulator_api *emu = s.emulating ? emulator() : nullptr;
    if (emu != nullptr)
        print_writes(*emu, false);
}

// Each branch takes its words and calls args.done() before it acts, so a surplus word is reported
// before the emulated card is touched. The code relies on args.fail not returning: `emu` is used
// right after its null check, and no return follows the last call.
int cmd_emu(session &s, arg_reader &args)
{
    if (!s.emulating)
        args.fail("the console is not emulating (started with --card)");
    const emulator_api *emu = emulator();
    if (emu == nullptr)
        args.fail("the emulated codec is not loaded");
    const std::string what = args.word("subcommand");
    if (what == "level" || what == "program" || what == "version" || what == "remove" ||
        what == "headroom") {
        const std::string value = args.word("value");
        args.done();
        // The value goes on as text and is judged there; an empty answer means it was applied.
        const std::string error = apply_emulation_option(what, value);
        if (!error.empty())
            args.fail(error);
        std::printf("emu %s %s: done\n", what.c_str(), value.c_str());
        return status_ok;
    }
    if (what == "trace") {
        const bool on = args.on_off("on or off");
        args.done();
        emu->journal_set_echo(on);
        std::printf("emu trace: %s\n", on ? "on" : "off");
        return status_ok;
    }
    if (what == "lock" || what == "read-only") {
        // A cell locked by another process, or without write access: writes are refused.
        const std::string cell = args.word("cell");
        const bool on = args.on_off("on or off");
        args.done();
        const int ret = what == "lock" ? emu->set_locked(cell.c_str(), on)
                                       : emu->set_read_only(cell.c_str(), on);
        if (ret < 0)
            args.fail(emulator_error("cannot change '" + cell + "'", ret));
        std::printf("emu %s %s: %s\n", what.c_str(), cell.c_str(), on ? "on" : "off");
        return status_ok;
    }
    if (what == "fail-writes") {
        // The card refuses the next N writes of the cell, as a device that answers -EIO.
        const std::string cell = args.word("cell");
        const double n = args.number("count");
        args.done();
        // The range is tested first, so a count like -1 or 5000000000 is refused before a cast
        // that could not hold it. The cast then finds fractions: 2.5 becomes 2, which differs from
        // 2.5.
        if (n < 1 || n > 1000000 || n != static_cast<double>(static_cast<unsigned int>(n)))
            args.fail("count must be a whole number from 1 to 1000000");
        emu->fail_writes(cell.c_str(), static_cast<unsigned int>(n), -EIO);
        std::printf("emu fail-writes %s: the next %u writes fail (-EIO)\n", cell.c_str(),
                    static_cast<unsigned int>(n));
        return status_ok;
    }
    if (what == "writes") {
        args.done();
        // With the footer, so that a listing without writes still says "emu writes: 0".
        print_writes(*emu);
        return status_ok;
    }
    if (what == "unplug") {
        args.done();
        emu->unplug(-ENODEV);
        std::printf("emu unplug: done\n");
        return status_ok;
    }
    if (what == "replug") {
        args.done();
        emu->replug();
        std::printf("emu replug: done\n");
        return status_ok;
    }
    args.fail("unknown subcommand '" + what + "'");
}

} // namespace c7ectl
