// SPDX-License-Identifier: MIT
// What the library tells a host that wants to know which configuration files are in force. A
// host (the console) defines this function and exports it; the framework does not, and then
// the library calls nothing. An import, not an export: the plug-in's interface is unchanged.
#ifndef VC7E_CONFIG_HOST_H
#define VC7E_CONFIG_HOST_H

extern "C" {

// Once per file after every config_load, the default first. use: 0 absent, 1 used, 2 refused
// (reason says why; line and column where Jansson gives them, else 0). path may be NULL.
void vc7e_host_config_file(const char *path, int is_override, int use, const char *reason, int line,
                           int column);
}

#endif
