// SPDX-License-Identifier: MIT
// The process's open file descriptors, counted from /proc/self/fd, for tests that check that
// nothing is left open. Header only.
#ifndef VC7E_TEST_DESCRIPTORS_H
#define VC7E_TEST_DESCRIPTORS_H

#include <dirent.h>

#include <cstddef>

inline size_t open_descriptors()
{
    size_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n; // the directory's own descriptor is counted each time alike
}

#endif
