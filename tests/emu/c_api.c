/* SPDX-License-Identifier: MIT */
/* The control API is plain C: the console and C hosts call it as it stands. */
#include <stdio.h>
#include <string.h>

#include "vantrel_emu/emu.h"

int main(void)
{
    uint32_t version = 0;
    if (emu_reset() != 0 || emu_get_word("DCInpAlg1", 0, &version) != 0 || version != 0xC7E00Du) {
        fprintf(stderr, "version word not read\n");
        return 1;
    }
    if (emu_control_count() == 0 || !emu_has_control("Capture Mux")) {
        fprintf(stderr, "program not loaded\n");
        return 1;
    }
    return 0;
}
