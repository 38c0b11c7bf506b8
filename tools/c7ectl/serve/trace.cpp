// SPDX-License-Identifier: MIT
// The trace of `serve`: the cells each action wrote, decoded.
#include "serve/trace.h"

#include <algorithm>

#include "card/cell_decode.h"
#include "emulation/emulation.h"
#include "facts/cells.h"

namespace c7ectl {

namespace {

constexpr size_t kept_entries = 64;

card_cell cell_of(const emu_access &access)
{
    card_cell cell;
    cell.name = access.name;
    cell.count = access.count;
    if (access.type == EMU_TYPE_BYTES) {
        cell.type = cell_type::bytes;
        cell.bytes.assign(access.bytes,
                          access.bytes + std::min<size_t>(access.count, EMU_MAX_BYTES));
        return cell;
    }
    cell.type = access.type == EMU_TYPE_BOOLEAN   ? cell_type::boolean
                : access.type == EMU_TYPE_INTEGER ? cell_type::integer
                                                  : cell_type::enumerated;
    cell.values.assign(access.values,
                       access.values + std::min<size_t>(access.count, EMU_MAX_VALUES));
    return cell;
}

bool same_value(const card_cell &a, const card_cell &b)
{
    return a.type == b.type && a.bytes == b.bytes && a.values == b.values;
}

} // namespace

void forget_writes(session &s)
{
    if (s.emulating && emulator() != nullptr)
        emulator()->journal_clear();
}

action_recorder::action_recorder(session &s) : session_(s)
{
    if (s.emulating && emulator() != nullptr) {
        emulator()->journal_clear();
        return;
    }
    int alsa_error = 0;
    before_ = read_card(s.card, alsa_error);
}

trace_entry action_recorder::finish(std::string action, std::string result)
{
    trace_entry entry;
    entry.action = std::move(action);
    entry.result = std::move(result);
    const emulator_api *emu = session_.emulating ? emulator() : nullptr;
    if (emu != nullptr) {
        entry.source = "journal";
        const size_t n = emu->journal_size();
        for (size_t i = 0; i < n; ++i) {
            const emu_access *access = emu->journal_at(i);
            if (access == nullptr || access->op != EMU_OP_WRITE)
                continue;
            entry.writes.push_back(
                {access->name, format_cell(cell_of(*access)), access->result < 0});
        }
        emu->journal_clear();
        return entry;
    }
    entry.source = "cells that changed";
    int alsa_error = 0;
    const auto after = read_card(session_.card, alsa_error);
    if (!before_ || !after)
        return entry;
    for (const auto &cell : after->cells) {
        // The DSP itself keeps changing its readback cells (levels, headroom): no action wrote
        // them.
        if (vc7e::dsp_writes_itself(cell.name))
            continue;
        const card_cell *old = before_->find(cell.name);
        if (old == nullptr || !same_value(*old, cell))
            entry.writes.push_back({cell.name, format_cell(cell), false});
    }
    return entry;
}

const trace_entry &trace_log::add(trace_entry entry)
{
    entry.number = next_++;
    entries_.push_back(std::move(entry));
    while (entries_.size() > kept_entries)
        entries_.pop_front();
    return entries_.back();
}

} // namespace c7ectl
