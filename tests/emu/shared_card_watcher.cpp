// SPDX-License-Identifier: MIT
// A process that watches the emulated card's events, as alsactl monitor does, while other
// processes write to it through the state file:
//
//     shared_card_watcher N
//
// It opens hw:emu, subscribes to its events, says "ready" on stdout, then waits (poll) until N
// element events have come and prints each as "event NAME MASK" (MASK: value, or the number).
// Exits 0, 2 when an access failed, or 3 after 10 s without an event (a guard against a
// test that would hang, never a wait for time).
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: shared_card_watcher N\n");
        return 2;
    }
    const long n = std::strtol(argv[1], nullptr, 10);
    snd_ctl_t *ctl = nullptr;
    int err = snd_ctl_open(&ctl, "hw:emu", SND_CTL_NONBLOCK);
    if (err < 0 || (err = snd_ctl_subscribe_events(ctl, 1)) < 0) {
        std::printf("open: %s\n", snd_strerror(err));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    snd_ctl_event_t *event;
    snd_ctl_event_alloca(&event);
    long seen = 0;
    while (seen < n) {
        pollfd fd{};
        if (snd_ctl_poll_descriptors(ctl, &fd, 1) != 1) {
            std::printf("poll failed\n");
            return 2;
        }
        const int ready = poll(&fd, 1, 10000);
        if (ready <= 0) {
            std::printf("%s\n", ready == 0 ? "no event for 10 s" : "poll failed");
            return ready == 0 ? 3 : 2;
        }
        while (seen < n && (err = snd_ctl_read(ctl, event)) == 1) {
            if (snd_ctl_event_get_type(event) != SND_CTL_EVENT_ELEM)
                continue;
            const unsigned int mask = snd_ctl_event_elem_get_mask(event);
            if (mask == SND_CTL_EVENT_MASK_VALUE)
                std::printf("event %s value\n", snd_ctl_event_elem_get_name(event));
            else
                std::printf("event %s %u\n", snd_ctl_event_elem_get_name(event), mask);
            ++seen;
        }
        if (err < 0 && err != -EAGAIN) {
            std::printf("read: %s\n", snd_strerror(err));
            return 2;
        }
    }
    std::fflush(stdout);
    snd_ctl_close(ctl);
    return 0;
}
