// SPDX-License-Identifier: MIT
// Lines on standard error, shown or held.
#include "host/held_lines.h"

#include <cstdio>
#include <vector>

namespace c7ectl {

namespace {

bool details = false;
bool holding = false;
std::vector<std::string> held;

} // namespace

void show_line(const std::string &line)
{
    if (holding) {
        held.push_back(line);
        return;
    }
    // One write per line, so that it cannot interleave with stdout mid-line.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void show_alsa_line(const std::string &text) { show_line("alsa-lib: " + text); }

void hold_lines() { holding = true; }

size_t release_lines(bool show)
{
    holding = false;
    const size_t count = held.size();
    if (show)
        for (const auto &line : held)
            show_line(line);
    held.clear();
    return count;
}

void set_details_wanted(bool wanted) { details = wanted; }
bool details_wanted() { return details; }

} // namespace c7ectl
