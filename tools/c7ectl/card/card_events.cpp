// SPDX-License-Identifier: MIT
// Control events through alsa-lib: snd_ctl_subscribe_events, poll, snd_ctl_read.
#include "card/card_events.h"

#include <alsa/asoundlib.h>

#include <cerrno>

#include "support/interrupt.h"

namespace c7ectl {

struct card_events::handle {
    snd_hctl_t *hctl = nullptr;
    snd_ctl_event_t *event = nullptr;
    snd_ctl_elem_id_t *id = nullptr;
    ~handle()
    {
        if (hctl != nullptr)
            snd_hctl_close(hctl);
        if (event != nullptr)
            snd_ctl_event_free(event);
        if (id != nullptr)
            snd_ctl_elem_id_free(id);
    }
};

card_events::card_events() = default;
card_events::~card_events() = default;

int card_events::open(const std::string &card)
{
    card_ = card;
    handle_ = std::make_unique<handle>();
    const std::string device = "hw:" + card;
    // Non-blocking: a read after the poll takes what is pending and no more.
    int ret = snd_hctl_open(&handle_->hctl, device.c_str(), SND_CTL_NONBLOCK);
    if (ret < 0)
        return ret;
    // The controls loaded once, to read each one named by an event on this same handle.
    ret = snd_hctl_load(handle_->hctl);
    if (ret < 0)
        return ret;
    if (snd_ctl_event_malloc(&handle_->event) < 0 || snd_ctl_elem_id_malloc(&handle_->id) < 0)
        return -ENOMEM;
    return snd_ctl_subscribe_events(snd_hctl_ctl(handle_->hctl), 1);
}

int card_events::wait(std::vector<card_event> &events)
{
    snd_ctl_t *ctl = snd_hctl_ctl(handle_->hctl);
    const int count = snd_ctl_poll_descriptors_count(ctl);
    if (count <= 0)
        return count < 0 ? count : -EINVAL;
    std::vector<pollfd> fds(static_cast<size_t>(count));
    int ret = snd_ctl_poll_descriptors(ctl, fds.data(), static_cast<unsigned int>(count));
    if (ret < 0)
        return ret;
    ret = wait_readable(fds.data(), fds.size(), -1);
    if (ret < 0)
        return interrupted() ? 1 : -errno;
    unsigned short revents = 0;
    ret = snd_ctl_poll_descriptors_revents(ctl, fds.data(), static_cast<unsigned int>(count),
                                           &revents);
    if (ret < 0)
        return ret;
    if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return -ENODEV;
    while ((ret = snd_ctl_read(ctl, handle_->event)) > 0) {
        if (snd_ctl_event_get_type(handle_->event) != SND_CTL_EVENT_ELEM)
            continue;
        const unsigned int mask = snd_ctl_event_elem_get_mask(handle_->event);
        card_event e;
        e.name = snd_ctl_event_elem_get_name(handle_->event);
        if (mask == SND_CTL_EVENT_MASK_REMOVE) {
            e.what = card_event::removed;
        } else if ((mask & SND_CTL_EVENT_MASK_ADD) != 0) {
            // Not in the handle's list: read afresh.
            e.what = card_event::added;
            int ignored = 0;
            e.cell = read_control(card_, e.name, ignored);
            // Added and then changed before this read: both kinds are shown, in that order.
            if ((mask & SND_CTL_EVENT_MASK_VALUE) != 0) {
                card_event changed = e;
                changed.what = card_event::value;
                events.push_back(std::move(e));
                e = std::move(changed);
            }
        } else if ((mask & SND_CTL_EVENT_MASK_VALUE) != 0) {
            snd_ctl_event_elem_get_id(handle_->event, handle_->id);
            snd_hctl_elem_t *elem = snd_hctl_find_elem(handle_->hctl, handle_->id);
            int ignored = 0;
            e.cell =
                elem != nullptr ? read_elem(elem, ignored) : read_control(card_, e.name, ignored);
        } else {
            continue; // a change of the control's description alone
        }
        events.push_back(std::move(e));
    }
    return ret == 0 || ret == -EAGAIN ? 0 : ret;
}

} // namespace c7ectl
