/* SPDX-License-Identifier: MIT */
/* The default DSP program, built in from programs/c7e.program. */
#ifndef VANTREL_EMU_DEFAULT_PROGRAM_H
#define VANTREL_EMU_DEFAULT_PROGRAM_H

namespace emu {
extern const char default_program_text[];
} // namespace emu

#endif
