// SPDX-License-Identifier: MIT
// Completion from the command table's usage texts: each command's usage says what stands at
// each place (PORT, on|off, NAME, FILE), so a new command completes without code here.
#include "commands/completion.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "card/card.h"
#include "card/cell_values.h"
#include "commands/command_support.h"
#include "commands/session.h"

namespace c7ectl {

namespace {

constexpr const char *port_words[] = {"out", "out0", "in", "in0", "in1", "none"};

struct typed_line {
    std::vector<std::string> words; // the command's words before the one at the cursor
    std::string current;            // the word at the cursor, without its quotes
    size_t start = 0;               // where it begins
    char quote = '\0';              // the quote it opened and left open, if any
    bool comment = false;           // the cursor is in a comment
};

// The line split as the console's splitter does (blanks, quotes, ';', '#'), up to the cursor.
typed_line split_typed(std::string_view line)
{
    typed_line t;
    bool in_word = false;
    char quote = '\0';
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != '\0') {
            if (c == quote)
                quote = '\0';
            else
                t.current += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == ';') {
            if (in_word)
                t.words.push_back(t.current);
            if (c == ';')
                t.words.clear();
            t.current.clear();
            in_word = false;
            continue;
        }
        if (c == '#' && !in_word) {
            t.comment = true;
            return t;
        }
        if (!in_word) {
            in_word = true;
            t.start = i;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else
            t.current += c;
    }
    if (!in_word)
        t.start = line.size();
    t.quote = quote;
    return t;
}

bool lowercase_word(std::string_view token)
{
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0 ||
               std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
    });
}

std::vector<std::string> split(std::string_view text, std::string_view by)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(by, at);
        parts.emplace_back(text.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos)
            return parts;
        at = next + by.size();
    }
}

std::string strip(std::string token)
{
    std::erase_if(token, [](char c) { return c == '[' || c == ']'; });
    if (token.ends_with("..."))
        token.resize(token.size() - 3);
    return token;
}

// One form of a command's usage: its places in order and its options, each with the kind of
// value it takes (empty: none).
struct usage_form {
    std::vector<std::string> places;
    std::vector<std::pair<std::string, std::string>> options;
};

// The options of one group (its brackets taken off), split at its own '|': each option of an
// alternative takes that alternative's first value ("--restore [--force] FILE": both FILE).
void add_option_group(const std::string &group, usage_form &form)
{
    std::vector<std::string> alternatives(1);
    int depth = 0;
    for (const char c : group) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == '|' && depth == 0)
            alternatives.emplace_back();
        else
            alternatives.back() += c;
    }
    for (const std::string &alternative : alternatives) {
        std::vector<std::string> options;
        std::string value;
        for (const std::string &t : split(alternative, " ")) {
            const std::string word = strip(t);
            if (word.starts_with("--"))
                options.push_back(word);
            else if (!word.empty() && value.empty())
                value = word;
        }
        for (const std::string &option : options)
            form.options.emplace_back(option, value);
    }
}

std::vector<usage_form> forms_of(const std::string &name, const std::string &usage)
{
    std::vector<usage_form> forms;
    for (const std::string &alternative : split(usage, " | ")) {
        usage_form form;
        std::vector<std::string> tokens;
        for (const std::string &t : split(alternative, " "))
            if (!t.empty())
                tokens.push_back(t);
        size_t i = !tokens.empty() && tokens[0] == name ? 1 : 0;
        for (; i < tokens.size(); ++i) {
            if (!tokens[i].starts_with("[--")) {
                form.places.push_back(strip(tokens[i]));
                continue;
            }
            // An option group, to its closing bracket: "[--json]", or
            // "[--save FILE|--diff FILE [FILE2]|--restore [--force] FILE]".
            std::string group;
            int depth = 0;
            for (; i < tokens.size(); ++i) {
                group += (group.empty() ? "" : " ") + tokens[i];
                depth += static_cast<int>(std::count(tokens[i].begin(), tokens[i].end(), '[')) -
                         static_cast<int>(std::count(tokens[i].begin(), tokens[i].end(), ']'));
                if (depth <= 0)
                    break;
            }
            add_option_group(group.substr(1, group.size() - 2), form);
        }
        forms.push_back(std::move(form));
    }
    return forms;
}

bool is_file_kind(std::string_view kind)
{
    return kind == "FILE" || kind == "PATH" || kind == "OVERRIDE" || kind.starts_with("FILE.");
}

// What one place of a usage takes, added to `out`; true when it takes a file name.
bool candidates_of(const std::string &command, const std::string &place,
                   const completion_names &names, std::vector<std::string> &out)
{
    bool files = false;
    for (const std::string &part : split(place, "|")) {
        if (lowercase_word(part))
            out.push_back(part);
        else if (part == "PORT")
            out.insert(out.end(), std::begin(port_words), std::end(port_words));
        else if (part == "COMMAND")
            for (const std::string &c : command_names())
                out.push_back(c);
        else if (part == "BLOCK")
            for (const std::string &b : eq_block_words())
                out.push_back(b);
        else if (part == "DESIGN")
            for (const std::string &d : eq_design_words())
                out.push_back(d);
        else if (part == "NAME" && command == "enhancement" && names.enhancements)
            for (const std::string &e : names.enhancements())
                out.push_back(e);
        else if (part == "SCONTROL" && names.simple_controls)
            for (const std::string &c : names.simple_controls())
                out.push_back(c);
        else if ((part == "NAME" || part == "CELL" || part == "TEXT") && names.cells)
            for (const std::string &c : names.cells())
                out.push_back(c);
        else if (is_file_kind(part))
            files = true;
    }
    return files;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

} // namespace

std::string quote_word(const std::string &word, char open_quote)
{
    const bool plain = !word.empty() && word.find_first_of(" \t\"'#;") == std::string::npos;
    if (plain && open_quote == '\0')
        return word;
    char quote = open_quote;
    if (quote == '\0' || word.find(quote) != std::string::npos)
        quote = word.find('"') != std::string::npos ? '\'' : '"';
    return quote + word + quote;
}

completion complete_line(std::string_view line, const completion_names &names)
{
    const typed_line t = split_typed(line);
    completion result;
    result.start = t.start;
    if (t.comment)
        return result;
    std::vector<std::string> found;
    if (t.words.empty()) {
        found = command_names();
    } else {
        const std::string &command = t.words.front();
        const std::string usage = command_usage(command);
        const std::vector<usage_form> forms = forms_of(command, usage);
        // The places typed so far, past the options and their values.
        std::vector<std::string> placed;
        std::string value_kind; // the current word is this option's value
        for (size_t i = 1; i < t.words.size(); ++i) {
            value_kind.clear();
            const std::string &w = t.words[i];
            bool option = false;
            for (const usage_form &f : forms)
                for (const auto &[name, kind] : f.options)
                    if (name == w) {
                        option = true;
                        value_kind = kind;
                    }
            if (!option) {
                placed.push_back(w);
            } else if (!value_kind.empty() && i + 1 < t.words.size() &&
                       !t.words[i + 1].starts_with("--")) {
                // Its value, unless another option comes first ("--restore --force FILE").
                ++i;
                value_kind.clear();
            }
        }
        if (!value_kind.empty()) {
            result.files = candidates_of(command, value_kind, names, found);
        } else if (t.current.starts_with("-")) {
            for (const usage_form &f : forms)
                for (const auto &option : f.options)
                    found.push_back(option.first);
        } else {
            for (const usage_form &f : forms) {
                const size_t at = placed.size();
                if (at >= f.places.size())
                    continue;
                // A form whose literal words disagree with what was typed does not apply.
                bool fits = true;
                for (size_t p = 0; p < at && fits; ++p)
                    fits = !lowercase_word(f.places[p]) || f.places[p] == placed[p];
                if (fits && candidates_of(command, f.places[at], names, found))
                    result.files = true;
            }
        }
    }
    // Natural order, as `controls` lists the cells: SpEQBand2 before SpEQBand10.
    std::sort(found.begin(), found.end(), natural_less);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (const std::string &word : found)
        if (starts_with_ignoring_case(word, t.current))
            result.words.push_back(quote_word(word, t.quote));
    return result;
}

std::vector<std::string> file_candidates(const std::string &typed)
{
    const size_t slash = typed.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? typed : typed.substr(slash + 1);
    std::vector<std::string> found;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return found;
    while (const dirent *entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !name.starts_with(leaf))
            continue;
        // Hidden entries only when asked for, as a shell completes them.
        if (name.front() == '.' && !leaf.starts_with("."))
            continue;
        std::string path = dir + name;
        DIR *inner = opendir(path.c_str());
        if (inner != nullptr) {
            closedir(inner);
            path += '/';
        }
        found.push_back(std::move(path));
    }
    closedir(d);
    std::sort(found.begin(), found.end(), natural_less);
    return found;
}

} // namespace c7ectl
