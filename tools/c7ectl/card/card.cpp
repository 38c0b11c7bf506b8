// SPDX-License-Identifier: MIT
// The card's controls, read through alsa-lib's hctl interface (and a held card's through its
// plain control interface, card_handle).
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
struct ctl_closer {
    void operator()(snd_ctl_t *handle) const { snd_ctl_close(handle); }
};
struct list_freer {
    void operator()(snd_ctl_elem_list_t *list) const
    {
        snd_ctl_elem_list_free_space(list);
        snd_ctl_elem_list_free(list);
    }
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

// A control read into a cell: `get_info(info)` fills the record (again for each item of an
// enumerated one, whose item is set), `get_value(value)` reads the values; each answers 0 or
// the ALSA error. The same for an hctl element and for a control reached by its numid.
template <typename GetInfo, typename GetValue>
int read_cell_with(GetInfo &&get_info, GetValue &&get_value, snd_ctl_elem_info_t *info,
                   snd_ctl_elem_value_t *value, card_cell &cell)
{
    int ret = get_info(info);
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
            if (get_info(info) < 0) {
                cell.items.emplace_back("?");
                continue;
            }
            cell.items.emplace_back(snd_ctl_elem_info_get_item_name(info));
        }
    }
    if (cell.type == cell_type::other)
        return 0;
    ret = get_value(value);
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

int read_cell(snd_hctl_elem_t *elem, snd_ctl_elem_info_t *info, snd_ctl_elem_value_t *value,
              card_cell &cell)
{
    return read_cell_with([elem](snd_ctl_elem_info_t *i) { return snd_hctl_elem_info(elem, i); },
                          [elem](snd_ctl_elem_value_t *v) { return snd_hctl_elem_read(elem, v); },
                          info, value, cell);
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

// The card's plain control interface, not hctl: loading an hctl allocates and sorts an element
// for every control (its order weighs each name against a table of well-known ones), which
// costs a one-shot request more than the request itself where instructions are dear (QEMU).
// The list is one read of the card's ids; a control is then reached by its numid, as
// `amixer cset` reaches it.
struct card_handle::parts {
    std::unique_ptr<snd_ctl_t, ctl_closer> ctl;
    std::unique_ptr<snd_ctl_elem_info_t, info_freer> info;
    std::unique_ptr<snd_ctl_elem_value_t, value_freer> value;
    std::unique_ptr<snd_ctl_elem_id_t, id_freer> id;

    // The record's id set to the control of that numid.
    void aim(unsigned int numid)
    {
        snd_ctl_elem_id_clear(id.get());
        snd_ctl_elem_id_set_numid(id.get(), numid);
    }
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
    const std::string device = "hw:" + card;
    snd_ctl_t *ctl = nullptr;
    int ret = snd_ctl_open(&ctl, device.c_str(), 0);
    if (ret < 0)
        return ret;
    opened->ctl.reset(ctl);
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    snd_ctl_elem_id_t *id = nullptr;
    snd_ctl_elem_list_t *list_raw = nullptr;
    const bool allocated = snd_ctl_elem_info_malloc(&info) == 0 &&
                           snd_ctl_elem_value_malloc(&value) == 0 &&
                           snd_ctl_elem_id_malloc(&id) == 0 &&
                           snd_ctl_elem_list_malloc(&list_raw) == 0;
    opened->info.reset(info);
    opened->value.reset(value);
    opened->id.reset(id);
    const std::unique_ptr<snd_ctl_elem_list_t, list_freer> list(list_raw);
    if (!allocated)
        return -ENOMEM;
    // The count first, then room for every id (a control added in between is found on a new open).
    ret = snd_ctl_elem_list(ctl, list.get());
    if (ret < 0)
        return ret;
    const unsigned int count = snd_ctl_elem_list_get_count(list.get());
    ret = snd_ctl_elem_list_alloc_space(list.get(), count);
    if (ret < 0)
        return ret;
    ret = snd_ctl_elem_list(ctl, list.get());
    if (ret < 0)
        return ret;
    const unsigned int used = snd_ctl_elem_list_get_used(list.get());
    ids_.reserve(used);
    for (unsigned int i = 0; i < used; ++i) {
        snd_ctl_elem_list_get_id(list.get(), i, id);
        control_id c;
        c.numid = snd_ctl_elem_id_get_numid(id);
        c.iface = snd_ctl_elem_iface_name(snd_ctl_elem_id_get_interface(id));
        c.name = snd_ctl_elem_id_get_name(id);
        c.index = snd_ctl_elem_id_get_index(id);
        c.device = snd_ctl_elem_id_get_device(id);
        c.subdevice = snd_ctl_elem_id_get_subdevice(id);
        ids_.push_back(std::move(c));
    }
    parts_ = std::move(opened);
    return 0;
}

std::optional<card_cell> card_handle::read(unsigned int numid, int &alsa_error)
{
    alsa_error = -EBADFD;
    if (!parts_)
        return std::nullopt;
    parts &p = *parts_;
    p.aim(numid);
    snd_ctl_t *ctl = p.ctl.get();
    snd_ctl_elem_id_t *id = p.id.get();
    card_cell cell;
    snd_ctl_elem_info_clear(p.info.get());
    snd_ctl_elem_info_set_id(p.info.get(), id);
    alsa_error = read_cell_with(
        [ctl](snd_ctl_elem_info_t *i) { return snd_ctl_elem_info(ctl, i); },
        [ctl, id](snd_ctl_elem_value_t *v) {
            snd_ctl_elem_value_clear(v);
            snd_ctl_elem_value_set_id(v, id);
            return snd_ctl_elem_read(ctl, v);
        },
        p.info.get(), p.value.get(), cell);
    if (alsa_error < 0)
        return std::nullopt;
    return cell;
}

int card_handle::write(const card_cell &cell)
{
    if (!parts_)
        return -EBADFD;
    parts &p = *parts_;
    p.aim(cell.numid);
    snd_ctl_elem_value_t *value = p.value.get();
    snd_ctl_elem_value_clear(value);
    snd_ctl_elem_value_set_id(value, p.id.get());
    put_values(cell, value);
    return snd_ctl_elem_write(p.ctl.get(), value);
}

} // namespace c7ectl
