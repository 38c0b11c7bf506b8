// SPDX-License-Identifier: MIT
// The emulated codec behind "hw:emu", driven through its control API, which is looked up in
// the emulator's library at run time.
#include "emulation/emulation.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/parse.h"

namespace c7ectl {

namespace {

constexpr const char *emulator_package = "vantrel-c7e-emu";

emulator_api loaded_api;
bool api_loaded = false;

// POSIX guarantees that a data pointer from dlsym converts to a function pointer.
template <typename F> bool look_up(void *library, const char *name, F &function)
{
    void *entry = dlsym(library, name);
    std::memcpy(&function, &entry, sizeof function);
    return entry != nullptr;
}

// The API of an emulator loaded before (and kept loaded), for the options below.
const emulator_api &api() { return loaded_api; }

struct signal_name {
    const char *name;
    emu_signal signal;
};

constexpr std::array<signal_name, 3> signal_names{{
    {"mic0", EMU_SIGNAL_MIC0},
    {"mic1", EMU_SIGNAL_MIC1},
    {"out", EMU_SIGNAL_OUTPUT},
}};

// Level for a signal: "mic0=-20", "out:processed=-6" (the processed level differs from the
// unprocessed one only when set).
std::string set_level(const std::string &spec)
{
    const auto equals = spec.find('=');
    if (equals == std::string::npos)
        return "level '" + spec + "' must be SIGNAL[:processed]=DB";
    std::string name = spec.substr(0, equals);
    bool processed = false;
    const auto colon = name.find(':');
    if (colon != std::string::npos) {
        const std::string which = name.substr(colon + 1);
        if (which != "processed" && which != "raw")
            return "level '" + spec + "': say :processed or :raw";
        processed = which == "processed";
        name.resize(colon);
    }
    const signal_name *signal = nullptr;
    for (const auto &entry : signal_names) {
        if (name == entry.name)
            signal = &entry;
    }
    if (signal == nullptr)
        return "level '" + spec + "': signal must be mic0, mic1 or out";
    const std::string value = spec.substr(equals + 1);
    double db = -INFINITY;
    if (value != "silence") {
        const auto parsed = parse_double(value);
        if (!parsed)
            return "level '" + spec + "': '" + value + "' is not a number of dBFS";
        db = *parsed;
    }
    if (api().set_signal_level(signal->signal, processed, db) < 0)
        return "level '" + spec + "' refused by the emulator";
    return {};
}

} // namespace

std::string load_emulator(const std::string &path)
{
    if (api_loaded)
        return {};
    if (access(path.c_str(), F_OK) != 0)
        return "the emulated codec is not installed ('" + path + "' is missing): install " +
               emulator_package + ", or name the board's card with --card NAME";
    dlerror();
    // Never closed: the card's state lives in the library, and the ALSA module that serves the
    // card to alsa-lib links this same library.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        return "cannot load the emulated codec '" + path +
               "': " + (why != nullptr ? why : "unknown error") + " (" + emulator_package +
               " of this console's version is needed)";
    }
    emulator_api found{};
    const std::pair<const char *, bool> lookups[] = {
        {"emu_last_error", look_up(library, "emu_last_error", found.last_error)},
        {"emu_load_program", look_up(library, "emu_load_program", found.load_program)},
        {"emu_program_remove", look_up(library, "emu_program_remove", found.program_remove)},
        {"emu_set_version", look_up(library, "emu_set_version", found.set_version)},
        {"emu_set_headroom_steps",
         look_up(library, "emu_set_headroom_steps", found.set_headroom_steps)},
        {"emu_set_signal_level", look_up(library, "emu_set_signal_level", found.set_signal_level)},
        {"emu_set_locked", look_up(library, "emu_set_locked", found.set_locked)},
        {"emu_set_read_only", look_up(library, "emu_set_read_only", found.set_read_only)},
        {"emu_fail_writes", look_up(library, "emu_fail_writes", found.fail_writes)},
        {"emu_unplug", look_up(library, "emu_unplug", found.unplug)},
        {"emu_replug", look_up(library, "emu_replug", found.replug)},
        {"emu_journal_size", look_up(library, "emu_journal_size", found.journal_size)},
        {"emu_journal_at", look_up(library, "emu_journal_at", found.journal_at)},
        {"emu_journal_clear", look_up(library, "emu_journal_clear", found.journal_clear)},
        {"emu_journal_set_echo", look_up(library, "emu_journal_set_echo", found.journal_set_echo)},
    };
    for (const auto &[name, present] : lookups) {
        if (!present) {
            dlclose(library);
            return "the emulated codec '" + path + "' has no " + name + " (" + emulator_package +
                   " of this console's version is needed)";
        }
    }
    loaded_api = found;
    api_loaded = true;
    return {};
}

const emulator_api *emulator() { return api_loaded ? &loaded_api : nullptr; }

std::string emulator_error(const std::string &what, int ret)
{
    const char *why = api().last_error();
    return what + ": " + std::strerror(-ret) +
           (why != nullptr && *why != '\0' ? " (" + std::string(why) + ")" : "");
}

std::string apply_emulation_option(const std::string &option, const std::string &value)
{
    if (!api_loaded)
        return "the emulated codec is not loaded";
    if (option == "level")
        return set_level(value);
    if (option == "trace") {
        api().journal_set_echo(value == "on");
        return {};
    }
    if (option == "program") {
        const int ret = api().load_program(value.c_str());
        return ret < 0 ? emulator_error("cannot load program '" + value + "'", ret) : "";
    }
    if (option == "version") {
        const auto version = parse_int(value);
        if (!version || *version < 0 || *version > UINT32_MAX)
            return "version '" + value + "' is not a 32-bit number";
        const int ret = api().set_version(static_cast<uint32_t>(*version));
        return ret < 0 ? emulator_error("cannot set version", ret) : "";
    }
    if (option == "remove") {
        const int ret = api().program_remove(value.c_str());
        return ret < 0 ? emulator_error("cannot remove '" + value + "'", ret) : "";
    }
    if (option == "headroom") {
        const auto steps = parse_int(value);
        if (!steps || *steps < 0 || *steps > UINT8_MAX)
            return "headroom '" + value + "' must be 0 to 255 steps of 3 dB";
        const int ret = api().set_headroom_steps(static_cast<uint8_t>(*steps));
        return ret < 0 ? emulator_error("cannot set headroom", ret) : "";
    }
    return "unknown emulation option '" + option + "'";
}

} // namespace c7ectl
