// SPDX-License-Identifier: MIT
// The session's requests, kept as the console's own commands and written as a script.
#include "commands/session_script.h"

#include <charconv>
#include <ctime>
#include <filesystem>

#include "commands/session.h"
#include "host/library_config.h"
#include "support/text.h"

namespace c7ectl {

namespace {

// Commands that never reach the library nor the card beyond reading it, or that drive the
// emulator's bench (signal levels, faults) rather than ask the library for anything.
bool is_request(const std::vector<std::string> &words)
{
    const std::string &name = words.front();
    if (reads_only(name) || name == "emu")
        return false;
    // `controls` lists, saves and compares; only `controls set` and `sset` write (--restore
    // records the cells it wrote itself).
    if (name == "controls")
        return words.size() > 1 && (words[1] == "set" || words[1] == "sset");
    return true;
}

// The files of `config`, from wherever the script is replayed.
std::vector<std::string> with_absolute_paths(std::vector<std::string> words)
{
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with("--"))
            continue;
        std::error_code error;
        const auto path = std::filesystem::absolute(words[i], error);
        if (!error)
            words[i] = path.string();
    }
    return words;
}

bool item_names_unique(const card_cell &cell, const std::string &item)
{
    size_t same = 0;
    for (const auto &other : cell.items)
        same += other == item ? 1U : 0U;
    return same == 1;
}

std::string value_word(const card_cell &cell, size_t i)
{
    switch (cell.type) {
    case cell_type::bytes:
        return printf_string("0x%02x", cell.bytes[i]);
    case cell_type::boolean:
        return cell.values[i] != 0 ? "on" : "off";
    case cell_type::enumerated: {
        const long index = cell.values[i];
        // By name where the name reads back as this item alone; else by its index.
        if (index >= 0 && static_cast<size_t>(index) < cell.items.size()) {
            const std::string &item = cell.items[static_cast<size_t>(index)];
            if (!item.empty() && item.find(',') == std::string::npos &&
                item_names_unique(cell, item))
                return item;
        }
        return std::to_string(index);
    }
    case cell_type::integer:
    case cell_type::other:
        break;
    }
    return std::to_string(cell.values[i]);
}

std::string absolute(const std::string &path)
{
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.string();
}

} // namespace

void session_script::add(std::string line, std::string setting)
{
    if (!setting.empty()) {
        for (size_t i = 0; i < settings_.size(); ++i) {
            if (settings_[i] == setting) {
                lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
                settings_.erase(settings_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    lines_.push_back(std::move(line));
    settings_.push_back(std::move(setting));
}

std::string quote_word(std::string_view word)
{
    const bool plain =
        !word.empty() && word.find_first_of(" \t\r\n\"'#;") == std::string_view::npos;
    if (plain)
        return std::string(word);
    // Quoted pieces join into one word: a double quote goes in single quotes.
    std::string text = "\"";
    for (char c : word) {
        if (c == '"')
            text += "\"'\"'\"";
        else
            text += c;
    }
    return text + "\"";
}

std::string join_words(const std::vector<std::string> &words)
{
    std::string line;
    for (const auto &w : words)
        line += (line.empty() ? "" : " ") + quote_word(w);
    return line;
}

std::string exact_number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void record_command(session &s, const std::vector<std::string> &words, int status)
{
    if (status != status_ok || words.empty() || !is_request(words) || s.replaying)
        return;
    s.script.add(join_words(words.front() == "config" ? with_absolute_paths(words) : words));
}

std::string cell_set_command(const card_cell &cell)
{
    const size_t n = cell.type == cell_type::bytes ? cell.bytes.size() : cell.values.size();
    std::string values;
    for (size_t i = 0; i < n; ++i)
        values += (i == 0 ? "" : ",") + value_word(cell, i);
    return join_words({"controls", "set", cell.name, values});
}

std::string script_text(const session &s)
{
    std::string replay = "c7ectl";
    if (!s.emulating)
        replay += " --card " + quote_word(s.card);
    if (!s.config_given.empty()) {
        replay += " --config " + quote_word(absolute(s.config_given));
        if (!s.config_override_given.empty())
            replay += " --config-override " + quote_word(absolute(s.config_override_given));
    }
    replay += " -f FILE";
    std::string text = "# c7ectl session: the requests made, one a line, in the order made\n";
    text += "# card: hw:" + s.card + (s.emulating ? " (the emulated codec)" : "") + "\n";
    text += "# saved: " + utc_now() + "\n";
    text += "# configuration: " + describe_library_config(library_config()) + "\n";
    if (!s.enhancement.empty())
        text += "# enhancement selected: " + s.enhancement + "\n";
    text += "# replay on a fresh card: " + replay + "\n";
    for (const auto &line : s.script.lines())
        text += line + "\n";
    return text;
}

} // namespace c7ectl
