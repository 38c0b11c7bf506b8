// SPDX-License-Identifier: MIT
// The card's controls, read through alsa-lib's hctl interface.
#include "card/card.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <memory>

namespace c7ectl {

const char *cell_type_name(cell_type type)
{
    switch (type) {
    case cell_type::bytes:
        return "bytes";
    case cell_type::integer:
        return "integer";
    case cell_type::boolean:
        return "boolean";
    case cell_type::enumerated:
        return "enumerated";
    case cell_type::other:
        break;
    }
    return "other";
}

namespace {

struct hctl_closer {
    void operator()(snd_hctl_t *handle) const { snd_hctl_close(handle); }
};
struct info_freer {
    void operator()(snd_ctl_elem_info_t *info) const { snd_ctl_elem_info_free(info); }
};
struct id_freer {
    void operator()(snd_ctl_elem_id_t *id) const { snd_ctl_elem_id_free(id); }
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
    cell.numid = snd_ctl_elem_info_get_numid(info);
    cell.type = type_of(snd_ctl_elem_info_get_type(info));
    cell.count = snd_ctl_elem_info_get_count(info);
    cell.writable = snd_ctl_elem_info_is_writable(info) != 0;
    cell.locked = snd_ctl_elem_info_is_locked(info) != 0;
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

// The cell's values into an alsa-lib value record whose id is set.
void put_values(const card_cell &cell, snd_ctl_elem_value_t *value)
{
    switch (cell.type) {
    case cell_type::bytes:
        for (size_t i = 0; i < cell.bytes.size(); ++i)
            snd_ctl_elem_value_set_byte(value, static_cast<unsigned int>(i), cell.bytes[i]);
        break;
    case cell_type::integer:
        for (size_t i = 0; i < cell.values.size(); ++i)
            snd_ctl_elem_value_set_integer(value, static_cast<unsigned int>(i), cell.values[i]);
        break;
    case cell_type::boolean:
        for (size_t i = 0; i < cell.values.size(); ++i)
            snd_ctl_elem_value_set_boolean(value, static_cast<unsigned int>(i), cell.values[i]);
        break;
    case cell_type::enumerated:
        for (size_t i = 0; i < cell.values.size(); ++i)
            snd_ctl_elem_value_set_enumerated(value, static_cast<unsigned int>(i),
                                              static_cast<unsigned int>(cell.values[i]));
        break;
    case cell_type::other:
        break;
    }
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

bool natural_less(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the runs by value: skip leading zeros, then the longer run is larger.
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::string_view ra = a.substr(i, ei - i);
            std::string_view rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra.front() == '0')
                ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0')
                rb.remove_prefix(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size();
            if (ra != rb)
                return ra < rb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

void sort_natural(card_snapshot &snapshot)
{
    // The order found on indices, then the cells moved once each: a cell is large to move.
    std::vector<size_t> order(snapshot.cells.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto &cells = snapshot.cells;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return natural_less(cells[x].name, cells[y].name);
    });
    std::vector<card_cell> sorted;
    sorted.reserve(cells.size());
    for (size_t i : order)
        sorted.push_back(std::move(snapshot.cells[i]));
    snapshot.cells = std::move(sorted);
}

namespace {

// One open, loaded hctl handle of "hw:<card>" with the records an access needs.
struct card_access {
    std::unique_ptr<snd_hctl_t, hctl_closer> handle;
    std::unique_ptr<snd_ctl_elem_info_t, info_freer> info;
    std::unique_ptr<snd_ctl_elem_value_t, value_freer> value;
    std::unique_ptr<snd_ctl_elem_id_t, id_freer> id;

    // 0 or the ALSA error code.
    int open(const std::string &card)
    {
        const std::string device = "hw:" + card;
        snd_hctl_t *raw = nullptr;
        int ret = snd_hctl_open(&raw, device.c_str(), 0);
        if (ret < 0)
            return ret;
        handle.reset(raw);
        ret = snd_hctl_load(handle.get());
        if (ret < 0)
            return ret;
        snd_ctl_elem_info_t *info_raw = nullptr;
        snd_ctl_elem_value_t *value_raw = nullptr;
        snd_ctl_elem_id_t *id_raw = nullptr;
        const bool allocated = snd_ctl_elem_info_malloc(&info_raw) == 0 &&
                               snd_ctl_elem_value_malloc(&value_raw) == 0 &&
                               snd_ctl_elem_id_malloc(&id_raw) == 0;
        info.reset(info_raw);
        value.reset(value_raw);
        id.reset(id_raw);
        return allocated ? 0 : -ENOMEM;
    }

    snd_hctl_elem_t *find(const std::string &name)
    {
        snd_ctl_elem_id_clear(id.get());
        snd_ctl_elem_id_set_interface(id.get(), SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id.get(), name.c_str());
        return snd_hctl_find_elem(handle.get(), id.get());
    }
};

} // namespace

std::optional<card_snapshot> read_card(const std::string &card, int &alsa_error)
{
    card_access access;
    alsa_error = access.open(card);
    if (alsa_error < 0)
        return std::nullopt;
    card_snapshot snapshot;
    for (snd_hctl_elem_t *elem = snd_hctl_first_elem(access.handle.get()); elem != nullptr;
         elem = snd_hctl_elem_next(elem)) {
        card_cell cell;
        alsa_error = read_cell(elem, access.info.get(), access.value.get(), cell);
        if (alsa_error < 0)
            return std::nullopt;
        snapshot.cells.push_back(std::move(cell));
    }
    return snapshot;
}

int card_opens(const std::string &card)
{
    card_access access;
    return access.open(card);
}

// The control found in an open card, read; -ENOENT when it was not found.
static std::optional<card_cell> read_found(card_access &access, snd_hctl_elem_t *elem,
                                           int &alsa_error)
{
    if (elem == nullptr) {
        alsa_error = -ENOENT;
        return std::nullopt;
    }
    card_cell cell;
    alsa_error = read_cell(elem, access.info.get(), access.value.get(), cell);
    if (alsa_error < 0)
        return std::nullopt;
    return cell;
}

std::optional<card_cell> read_control(const std::string &card, const std::string &name,
                                      int &alsa_error)
{
    card_access access;
    alsa_error = access.open(card);
    if (alsa_error < 0)
        return std::nullopt;
    snd_hctl_elem_t *elem = access.find(name);
    return read_found(access, elem, alsa_error);
}

std::optional<card_cell> read_elem(snd_hctl_elem_t *elem, int &alsa_error)
{
    snd_ctl_elem_info_t *info_raw = nullptr;
    snd_ctl_elem_value_t *value_raw = nullptr;
    snd_ctl_elem_info_malloc(&info_raw);
    snd_ctl_elem_value_malloc(&value_raw);
    const std::unique_ptr<snd_ctl_elem_info_t, info_freer> info(info_raw);
    const std::unique_ptr<snd_ctl_elem_value_t, value_freer> value(value_raw);
    if (!info || !value) {
        alsa_error = -ENOMEM;
        return std::nullopt;
    }
    card_cell cell;
    alsa_error = read_cell(elem, info.get(), value.get(), cell);
    if (alsa_error < 0)
        return std::nullopt;
    return cell;
}

int write_card(const std::string &card, const std::vector<const card_cell *> &cells,
               std::string &failed)
{
    failed.clear();
    card_access access;
    int ret = access.open(card);
    if (ret < 0)
        return ret;
    snd_ctl_elem_value_t *value = access.value.get();
    for (const card_cell *cell : cells) {
        failed = cell->name;
        snd_hctl_elem_t *elem = access.find(cell->name);
        if (elem == nullptr)
            return -ENOENT;
        if (cell->type == cell_type::other)
            continue;
        snd_ctl_elem_value_clear(value);
        snd_ctl_elem_value_set_id(value, access.id.get());
        put_values(*cell, value);
        ret = snd_hctl_elem_write(elem, value);
        if (ret < 0)
            return ret;
    }
    failed.clear();
    return 0;
}

struct card_handle::parts {
    card_access access;
    std::vector<snd_hctl_elem_t *> elems; // in the order of ids_
};

card_handle::card_handle() = default;
card_handle::~card_handle() = default;

bool card_handle::is_open() const { return parts_ != nullptr; }

int card_handle::open(const std::string &card)
{
    parts_.reset();
    ids_.clear();
    card_ = card;
    auto opened = std::make_unique<parts>();
    const int ret = opened->access.open(card);
    if (ret < 0)
        return ret;
    snd_ctl_elem_id_t *id = opened->access.id.get();
    for (snd_hctl_elem_t *elem = snd_hctl_first_elem(opened->access.handle.get());
         elem != nullptr; elem = snd_hctl_elem_next(elem)) {
        snd_hctl_elem_get_id(elem, id);
        control_id c;
        c.numid = snd_ctl_elem_id_get_numid(id);
        c.iface = snd_ctl_elem_iface_name(snd_ctl_elem_id_get_interface(id));
        c.name = snd_ctl_elem_id_get_name(id);
        c.index = snd_ctl_elem_id_get_index(id);
        c.device = snd_ctl_elem_id_get_device(id);
        c.subdevice = snd_ctl_elem_id_get_subdevice(id);
        ids_.push_back(std::move(c));
        opened->elems.push_back(elem);
    }
    parts_ = std::move(opened);
    return 0;
}

// alsa-lib's hctl finds an element by its name and interface, not by its numid.
snd_hctl_elem_t *card_handle::find(unsigned int numid) const
{
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i].numid == numid)
            return parts_->elems[i];
    }
    return nullptr;
}

std::optional<card_cell> card_handle::read(unsigned int numid, int &alsa_error)
{
    alsa_error = -EBADFD;
    if (!parts_)
        return std::nullopt;
    card_access &access = parts_->access;
    snd_hctl_elem_t *elem = find(numid);
    return read_found(access, elem, alsa_error);
}

int card_handle::write(const card_cell &cell)
{
    if (!parts_)
        return -EBADFD;
    card_access &access = parts_->access;
    snd_hctl_elem_t *elem = find(cell.numid);
    if (elem == nullptr)
        return -ENOENT;
    snd_hctl_elem_get_id(elem, access.id.get());
    snd_ctl_elem_value_t *value = access.value.get();
    snd_ctl_elem_value_clear(value);
    snd_ctl_elem_value_set_id(value, access.id.get());
    put_values(cell, value);
    return snd_hctl_elem_write(elem, value);
}

} // namespace c7ectl
