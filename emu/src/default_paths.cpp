/* SPDX-License-Identifier: MIT */
/* Where the emulated card's files are. Built twice: the library in the build tree knows the
   build tree's files, the installed library only the installed layout. */
#include "vantrel_emu/emu.h"

#if defined(EMU_INSTALL_CONF) && defined(EMU_INSTALL_PROGRAM)

const char *emu_alsa_config_path(void) { return EMU_INSTALL_CONF; }

const char *emu_default_program_path(void) { return EMU_INSTALL_PROGRAM; }

#elif defined(EMU_BUILD_CONF) && defined(EMU_SOURCE_PROGRAM)

const char *emu_alsa_config_path(void) { return EMU_BUILD_CONF; }

const char *emu_default_program_path(void) { return EMU_SOURCE_PROGRAM; }

#else
#error "the build names the ALSA configuration and the program file of this library"
#endif
