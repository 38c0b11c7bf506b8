// SPDX-License-Identifier: MIT
// One of several processes that share the emulated card through its state file, each counting
// up its own 4-byte cell through alsa-lib as any client would:
//
//     shared_card_writer CELL N
//
// It opens hw:emu, writes the next count once (so that its first save is behind it), says
// "ready" on stdout, waits for end of file on stdin (so that the test starts every writer at
// once, or acts on the file between a writer's saves), then N times reads its cell and writes
// the next count. The cell
// is this process's alone, so each read must give back its own last write: one that does not
// was undone by another process's save. Prints "lost L" and exits 0 when L is 0, 1 when it is
// not, 2 when an access failed.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int fail(const char *what, int err)
{
    std::printf("%s: %s\n", what, snd_strerror(err));
    return 2;
}

uint32_t word_of(const snd_ctl_elem_value_t *value)
{
    const auto *b = static_cast<const uint8_t *>(snd_ctl_elem_value_get_bytes(value));
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void set_word(snd_ctl_elem_value_t *value, uint32_t word)
{
    const uint8_t b[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                          static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    snd_ctl_elem_set_bytes(value, const_cast<uint8_t *>(b), sizeof b);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: shared_card_writer CELL N\n");
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    snd_hctl_t *h = nullptr;
    int err = snd_hctl_open(&h, "hw:emu", 0);
    if (err < 0)
        return fail("open", err);
    if ((err = snd_hctl_load(h)) < 0)
        return fail("load", err);
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, argv[1]);
    snd_hctl_elem_t *cell = snd_hctl_find_elem(h, id);
    if (cell == nullptr)
        return fail(argv[1], -ENOENT);
    snd_ctl_elem_value_t *value;
    snd_ctl_elem_value_alloca(&value);
    if ((err = snd_hctl_elem_read(cell, value)) < 0)
        return fail("read", err);
    uint32_t mine = word_of(value);
    set_word(value, ++mine);
    if ((err = snd_hctl_elem_write(cell, value)) < 0)
        return fail("write", err);

    std::printf("ready\n");
    std::fflush(stdout);
    char ignored[64];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }

    long lost = 0;
    for (long i = 0; i < n; ++i) {
        if ((err = snd_hctl_elem_read(cell, value)) < 0)
            return fail("read", err);
        if (word_of(value) != mine)
            ++lost;
        set_word(value, ++mine);
        if ((err = snd_hctl_elem_write(cell, value)) < 0)
            return fail("write", err);
    }
    if ((err = snd_hctl_elem_read(cell, value)) < 0)
        return fail("read", err);
    if (word_of(value) != mine)
        ++lost;
    snd_hctl_close(h);
    std::printf("lost %ld\n", lost);
    return lost == 0 ? 0 : 1;
}
