// SPDX-License-Identifier: MIT
// Where the console finds the plug-in and the emulated codec's ALSA configuration. The build
// sets these; the defaults are the installed layout.
#ifndef C7ECTL_INSTALL_PATHS_H
#define C7ECTL_INSTALL_PATHS_H

// Relative to the directory of the c7ectl executable.
#ifndef C7ECTL_PLUGIN_FROM_BINDIR
#define C7ECTL_PLUGIN_FROM_BINDIR "../lib/libvantrel_c7e.so.0"
#endif
#ifndef C7ECTL_EMU_CONF_FROM_BINDIR
#define C7ECTL_EMU_CONF_FROM_BINDIR "../share/vantrel_emu/asound.conf"
#endif
// Absolute paths in the build tree.
#ifndef C7ECTL_BUILD_PLUGIN
#define C7ECTL_BUILD_PLUGIN "libvantrel_c7e.so.0"
#endif
#ifndef C7ECTL_BUILD_EMU_CONF
#define C7ECTL_BUILD_EMU_CONF ""
#endif

#endif
