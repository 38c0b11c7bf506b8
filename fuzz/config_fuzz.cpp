// SPDX-License-Identifier: MIT
// The configuration loader on arbitrary bytes: once as the override merged over the shipped
// default, once as the default file alone. Every enhancement the input names is then looked
// up and applied to the emulated card, so the parsed numbers reach the parameter writers.
#include <jansson.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_env.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_emu/emu.h"

namespace {

std::string g_path;
const char *const g_missing = "/nonexistent/vantrel/c7e.json";

bool write_input(const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The names a configuration may carry, read independently of the loader.
std::vector<std::string> enhancement_names(const char *path)
{
    std::vector<std::string> names{"flat", ""};
    json_error_t error;
    json_t *root = json_load_file(path, 0, &error);
    json_t *list = json_object_get(root, "enhancements");
    size_t index;
    json_t *item;
    json_array_foreach(list, index, item)
    {
        const char *name = json_string_value(json_object_get(item, "name"));
        if (name != nullptr)
            names.emplace_back(name);
    }
    json_decref(root);
    return names;
}

volatile int64_t g_sink;

void use_configuration(const std::vector<std::string> &names)
{
    const limiter_settings *limiter = config_get_limiter_settings();
    g_sink = int64_t{limiter->enabled} ^ limiter->play_delay_ms ^ limiter->lowest_freq_hz;
    const vl_port output = vl_port_device_output(0, 0);
    for (const std::string &name : names) {
        const enhancement *e = nullptr;
        if (config_get_enhancement(name.c_str(), &e) == VL_OK && e != nullptr)
            g_sink = int64_t{e->high_cut_freq} ^ e->low_cut_freq ^ e->low_compression.curve ^
                     e->high_compression.attack ^ e->low_crossover_freq;
        (void)dsp_set_enhancement(&output, name.c_str());
    }
}

void load_and_use(const char *default_path, const char *override_path,
                  const std::vector<std::string> &names)
{
    (void)config_load(default_path, override_path);
    use_configuration(names);
    config_free();
    emu_journal_clear();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_env_setup();
    g_path = "/tmp/vc7e_config_fuzz_" + std::to_string(getpid()) + ".json";
    std::atexit([] { unlink(g_path.c_str()); });
    alsa_set_device_name(EMU_CARD_NAME);
    (void)dsp_set_defaults();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!write_input(data, size))
        return 0;
    const std::vector<std::string> names = enhancement_names(g_path.c_str());
    load_and_use(VC7E_SHIPPED_CONF, g_path.c_str(), names);
    load_and_use(g_path.c_str(), g_missing, names);
    return 0;
}
