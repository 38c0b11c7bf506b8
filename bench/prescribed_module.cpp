// SPDX-License-Identifier: MIT
// The prescribed calls as a module of their own, loaded afresh for every timed replay
// (bench::cold_prescribed): its code and data start as cold as those of the freshly loaded
// plug-in that it is the limit for. Besides the journal's accesses it makes Jansson's own load
// of the configuration files the library reads, when asked.
#include <jansson.h>

#include <memory>

#include "support.h"

namespace {

std::unique_ptr<bench::prescribed_card> g_card;

} // namespace

extern "C" __attribute__((visibility("default"))) bool
vc7e_bench_prescribed_replay(const std::vector<bench::access> *set, const char *device,
                             const char *const *files, size_t file_count)
{
    g_card = std::make_unique<bench::prescribed_card>(device);
    bool ok = g_card->replay(*set);
    for (size_t i = 0; i < file_count; ++i) {
        json_error_t error;
        json_decref(json_load_file(files[i], 0, &error));
    }
    return ok;
}

extern "C" __attribute__((visibility("default"))) void vc7e_bench_prescribed_close()
{
    g_card.reset();
}
