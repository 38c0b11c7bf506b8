// SPDX-License-Identifier: MIT
// Identifies the shared object in a core dump or with `strings`.
[[gnu::used]] static const char vc7e_ident[] = "libvantrel_c7e " VC7E_VERSION;
