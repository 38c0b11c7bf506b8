// SPDX-License-Identifier: MIT
// The line editor module on libedit's readline interface: line editing, history, and the
// console's completions inserted as the console wants them (a unique match without a bell, a
// directory or a bank-taking block without a blank after it).
#include "line_editor/line_editor.h"

// libedit's readline.h needs FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>

#include <string>
#include <vector>

namespace {

const c7ectl_line_editor_calls *given = nullptr;
std::string history;

int read_key(FILE *)
{
    const int key = given->read_key(given->context);
    return key < 0 ? EOF : key;
}

void add_word(void *list, const char *word)
{
    static_cast<std::vector<std::string> *>(list)->emplace_back(word);
}

std::string common_prefix(const std::vector<std::string> &words)
{
    std::string prefix = words.front();
    for (const std::string &w : words) {
        size_t n = 0;
        while (n < prefix.size() && n < w.size() && prefix[n] == w[n])
            ++n;
        prefix.resize(n);
    }
    return prefix;
}

// libedit replaces its own word (from `start`, after the last blank or quote) with the
// matches; the console's word may begin earlier, at an opening quote.
char **complete(const char *, int start, int end)
{
    const std::string line(rl_line_buffer, static_cast<size_t>(end));
    std::vector<std::string> words;
    const size_t word_start = given->complete(given->context, line.c_str(), add_word, &words);
    rl_attempted_completion_over = 1;
    if (words.empty())
        return nullptr;
    const auto from = static_cast<size_t>(start);
    if (words.size() == 1) {
        // Inserted here rather than handed back: libedit rings the bell even for a unique match.
        const std::string &word = words.front();
        const std::string typed = line.substr(word_start);
        // A directory or a block that takes its bank goes on, without a blank.
        const bool goes_on = word.ends_with('/') || word.ends_with(':');
        const std::string after = goes_on ? "" : " ";
        if (word.starts_with(typed)) {
            rl_insert_text((word.substr(typed.size()) + after).c_str());
        } else {
            rl_delete_text(static_cast<int>(word_start), end);
            rl_point = static_cast<int>(word_start);
            rl_insert_text((word + after).c_str());
        }
        // Drawn again whole from the line's start (libedit would draw it from the cursor).
        std::fputs("\r", stdout);
        rl_forced_update_display();
        return nullptr;
    }
    std::vector<std::string> tails;
    for (const std::string &w : words)
        tails.push_back(word_start <= from && w.size() >= from - word_start
                            ? w.substr(from - word_start)
                            : w);
    auto **matches = static_cast<char **>(std::calloc(tails.size() + 2, sizeof(char *)));
    if (matches == nullptr)
        return nullptr;
    matches[0] = strdup(common_prefix(tails).c_str());
    for (size_t i = 0; i < tails.size(); ++i)
        matches[i + 1] = strdup(tails[i].c_str());
    return matches;
}

void begin(const char *name, const c7ectl_line_editor_calls *calls, const char *history_file,
           int history_lines)
{
    given = calls;
    static std::string readline_name;
    readline_name = name;
    rl_readline_name = readline_name.c_str();
    // Before libedit starts: the keys come through the console, and libedit leaves SIGINT alone.
    rl_getc_function = read_key;
    rl_catch_signals = 0;
    rl_attempted_completion_function = complete;
    static char breaks[] = " \t\"';";
    rl_basic_word_break_characters = breaks;
    rl_completer_word_break_characters = breaks;
    using_history();
    stifle_history(history_lines);
    history = history_file != nullptr ? history_file : "";
    if (!history.empty())
        read_history(history.c_str());
}

char *read_line(const char *prompt) { return readline(prompt); }

void remember(const char *line) { add_history(line); }

void end()
{
    if (!history.empty())
        write_history(history.c_str());
    given = nullptr;
}

constexpr c7ectl_line_editor editor{begin, read_line, remember, end};

} // namespace

extern "C" __attribute__((visibility("default"))) const c7ectl_line_editor *c7ectl_line_editor_1()
{
    return &editor;
}
