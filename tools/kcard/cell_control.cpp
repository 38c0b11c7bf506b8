/* SPDX-License-Identifier: MIT */
/* c7e-kcard: program cells to user-control controls, with the variants a fault test asks for. */
#include "cell_control.h"

#include <fstream>
#include <sstream>

namespace kcard {
namespace {

bool check_limits(const emu::control &c, std::string &error)
{
    unsigned int limit = c.type == EMU_TYPE_BYTES ? max_bytes : max_values;
    if (c.count >= 1 && c.count <= limit)
        return true;
    error = "cell '" + c.name + "': " + std::to_string(c.count) +
            (c.type == EMU_TYPE_BYTES ? " bytes" : " values") +
            ", but a kernel control holds 1 to " + std::to_string(limit);
    return false;
}

bool names_known(const emu::program &prog, const std::set<std::string> &names, const char *what,
                 std::string &error)
{
    for (const auto &name : names) {
        bool found = false;
        for (const auto &c : prog)
            found = found || c.name == name;
        if (!found) {
            error = std::string(what) + ": no cell '" + name + "' in the program";
            return false;
        }
    }
    return true;
}

} // namespace

bool build_cell_controls(const emu::program &prog, const variant &v, std::vector<cell_control> &out,
                         std::string &error)
{
    if (!names_known(prog, v.read_only, "--read-only", error) ||
        !names_known(prog, v.skip, "--skip", error))
        return false;
    std::vector<cell_control> controls;
    bool version_set = false;
    for (const auto &c : prog) {
        if (v.skip.count(c.name) != 0)
            continue;
        if (!check_limits(c, error))
            return false;
        cell_control s;
        s.name = c.name;
        s.type = c.type;
        s.count = c.count;
        s.read_only = v.read_only.count(c.name) != 0;
        if (c.type == EMU_TYPE_BYTES) {
            s.bytes = c.bytes;
            s.bytes.resize(c.count, 0);
        } else {
            s.min = c.min;
            s.max = c.max;
            s.step = c.type == EMU_TYPE_INTEGER ? c.step : 0;
            s.items = c.items;
            s.values = c.values;
            s.values.resize(c.count, c.min);
        }
        if (v.version && c.name == version_cell) {
            if (c.type != EMU_TYPE_BYTES || c.count != 4) {
                error = std::string("--version-word: '") + version_cell +
                        "' is not a 4-byte cell in the program";
                return false;
            }
            for (unsigned i = 0; i < 4; ++i)
                s.bytes[i] = static_cast<uint8_t>(*v.version >> (24 - 8 * i));
            version_set = true;
        }
        controls.push_back(std::move(s));
    }
    if (v.version && !version_set) {
        error =
            std::string("--version-word: no cell '") + version_cell + "' on the card to hold it";
        return false;
    }
    out = std::move(controls);
    return true;
}

bool read_program(const std::string &path, emu::program &out, std::string &error)
{
    std::string text = emu::default_program_text;
    std::string origin = "the built-in program";
    if (!path.empty()) {
        std::ifstream in(path);
        if (!in) {
            error = path + ": cannot read the program file";
            return false;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
        origin = path;
    }
    if (!emu::parse_program(text, out, error)) {
        error = origin + ": " + error;
        return false;
    }
    if (out.empty()) {
        error = origin + ": the program has no cells";
        return false;
    }
    return true;
}

} // namespace kcard
