// SPDX-License-Identifier: MIT
// The card's controls, read through alsa-lib's hctl interface.
#include "card.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace c7ectl {

namespace {

struct hctl_closer {
    void operator()(snd_hctl_t *handle) const { snd_hctl_close(handle); }
};
struct info_freer {
    void operator()(snd_ctl_elem_info_t *info) const { snd_ctl_elem_info_free(info); }
};
struct value_freer {
    void operator()(snd_ctl_elem_value_t *value) const { snd_ctl_elem_value_free(value); }
};

cell_type type_of(snd_ctl_elem_type_t type)
{
    switch (type) {
    case SND_CTL_ELEM_TYPE_BYTES:
        return cell_type::bytes;
    case SND_CTL_ELEM_TYPE_INTEGER:
        return cell_type::integer;
    case SND_CTL_ELEM_TYPE_BOOLEAN:
        return cell_type::boolean;
    case SND_CTL_ELEM_TYPE_ENUMERATED:
        return cell_type::enumerated;
    default:
        return cell_type::other;
    }
}

int read_cell(snd_hctl_elem_t *elem, snd_ctl_elem_info_t *info, snd_ctl_elem_value_t *value,
              card_cell &cell)
{
    int ret = snd_hctl_elem_info(elem, info);
    if (ret < 0)
        return ret;
    cell.name = snd_ctl_elem_info_get_name(info);
    cell.type = type_of(snd_ctl_elem_info_get_type(info));
    cell.count = snd_ctl_elem_info_get_count(info);
    if (cell.type == cell_type::integer) {
        cell.minimum = snd_ctl_elem_info_get_min(info);
        cell.maximum = snd_ctl_elem_info_get_max(info);
    }
    if (cell.type == cell_type::enumerated) {
        const unsigned int items = snd_ctl_elem_info_get_items(info);
        for (unsigned int i = 0; i < items; ++i) {
            snd_ctl_elem_info_set_item(info, i);
            if (snd_hctl_elem_info(elem, info) < 0) {
                cell.items.emplace_back("?");
                continue;
            }
            cell.items.emplace_back(snd_ctl_elem_info_get_item_name(info));
        }
    }
    if (cell.type == cell_type::other)
        return 0;
    ret = snd_hctl_elem_read(elem, value);
    if (ret < 0)
        return ret;
    for (unsigned int i = 0; i < cell.count; ++i) {
        switch (cell.type) {
        case cell_type::bytes:
            cell.bytes.push_back(snd_ctl_elem_value_get_byte(value, i));
            break;
        case cell_type::integer:
            cell.values.push_back(snd_ctl_elem_value_get_integer(value, i));
            break;
        case cell_type::boolean:
            cell.values.push_back(snd_ctl_elem_value_get_boolean(value, i));
            break;
        case cell_type::enumerated:
            cell.values.push_back(snd_ctl_elem_value_get_enumerated(value, i));
            break;
        case cell_type::other:
            break;
        }
    }
    return 0;
}

} // namespace

const card_cell *card_snapshot::find(const std::string &name) const
{
    for (const auto &cell : cells) {
        if (cell.name == name)
            return &cell;
    }
    return nullptr;
}

std::optional<card_snapshot> read_card(const std::string &card, int &alsa_error)
{
    alsa_error = 0;
    const std::string device = "hw:" + card;
    snd_hctl_t *raw = nullptr;
    int ret = snd_hctl_open(&raw, device.c_str(), 0);
    if (ret < 0) {
        alsa_error = ret;
        return std::nullopt;
    }
    std::unique_ptr<snd_hctl_t, hctl_closer> handle(raw);
    ret = snd_hctl_load(handle.get());
    if (ret < 0) {
        alsa_error = ret;
        return std::nullopt;
    }
    snd_ctl_elem_info_t *info_raw = nullptr;
    snd_ctl_elem_value_t *value_raw = nullptr;
    if (snd_ctl_elem_info_malloc(&info_raw) < 0) {
        alsa_error = -ENOMEM;
        return std::nullopt;
    }
    std::unique_ptr<snd_ctl_elem_info_t, info_freer> info(info_raw);
    if (snd_ctl_elem_value_malloc(&value_raw) < 0) {
        alsa_error = -ENOMEM;
        return std::nullopt;
    }
    std::unique_ptr<snd_ctl_elem_value_t, value_freer> value(value_raw);

    card_snapshot snapshot;
    for (snd_hctl_elem_t *elem = snd_hctl_first_elem(handle.get()); elem != nullptr;
         elem = snd_hctl_elem_next(elem)) {
        card_cell cell;
        ret = read_cell(elem, info.get(), value.get(), cell);
        if (ret < 0) {
            alsa_error = ret;
            return std::nullopt;
        }
        snapshot.cells.push_back(std::move(cell));
    }
    return snapshot;
}

} // namespace c7ectl
