// SPDX-License-Identifier: MIT
// The interactive prompt, on libedit's readline interface: line editing, history, completion,
// and Ctrl-C that abandons the line, not the session.
#include "commands/prompt.h"

// libedit's readline.h needs FILE declared first.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "check/config_check.h"
#include "commands/completion.h"
#include "commands/session_status.h"
#include "host/library_config.h"
#include "host/plugin_host.h"
#include "support/interrupt.h"

namespace c7ectl {

namespace {

constexpr const char *prompt_text = "c7ectl> ";
constexpr int history_lines = 1000;

session *prompt_session = nullptr;
// The line in hand was given up to a Ctrl-C: readline answered as at the end of input.
bool line_abandoned = false;

// libedit reads keys through here, so that a Ctrl-C ends the wait for a key: the console's
// own end of input (EOF) gives up the line, and the loop below tells the two apart.
int read_key(FILE *)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const int ready = wait_readable(&input, 1, -1);
        if (ready < 0 && interrupted()) {
            line_abandoned = true;
            return EOF;
        }
        if (ready < 0)
            return EOF;
        unsigned char key = 0;
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n == 1)
            return key;
        if (n < 0 && errno == EINTR)
            continue;
        return EOF;
    }
}

std::vector<std::string> cell_names()
{
    std::vector<std::string> names;
    if (ready_card(*prompt_session) != status_ok)
        return names;
    int alsa_error = 0;
    const auto card = read_card(prompt_session->card, alsa_error);
    if (card)
        for (const card_cell &cell : card->cells)
            names.push_back(cell.name);
    return names;
}

std::vector<std::string> enhancement_names() { return enhancements_in_force(*prompt_session); }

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
    completion c = complete_line(line, {cell_names, enhancement_names,
                                        [] { return simple_control_names(*prompt_session); }});
    rl_attempted_completion_over = 1;
    // File names here, not libedit's: its own puts a blank after a directory, not a '/'.
    if (c.files) {
        std::string typed = line.substr(c.start);
        const char open = !typed.empty() && (typed[0] == '"' || typed[0] == '\'') ? typed[0] : '\0';
        if (open != '\0')
            typed.erase(0, 1);
        for (const std::string &path : file_candidates(typed))
            c.words.push_back(quote_word(path, open));
    }
    if (c.words.empty())
        return nullptr;
    const auto from = static_cast<size_t>(start);
    if (c.words.size() == 1) {
        // Inserted here rather than handed back: libedit rings the bell even for a unique match.
        const std::string &word = c.words.front();
        const std::string typed = line.substr(c.start);
        // A directory or a block that takes its bank goes on, without a blank.
        const bool goes_on = word.ends_with('/') || word.ends_with(':');
        const std::string after = goes_on ? "" : " ";
        if (word.starts_with(typed)) {
            rl_insert_text((word.substr(typed.size()) + after).c_str());
        } else {
            rl_delete_text(static_cast<int>(c.start), end);
            rl_point = static_cast<int>(c.start);
            rl_insert_text((word + after).c_str());
        }
        // Drawn again whole from the line's start (libedit would draw it from the cursor).
        std::fputs("\r", stdout);
        rl_forced_update_display();
        return nullptr;
    }
    std::vector<std::string> tails;
    for (const std::string &w : c.words)
        tails.push_back(c.start <= from && w.size() >= from - c.start ? w.substr(from - c.start)
                                                                      : w);
    auto **matches = static_cast<char **>(std::calloc(tails.size() + 2, sizeof(char *)));
    if (matches == nullptr)
        return nullptr;
    matches[0] = strdup(common_prefix(tails).c_str());
    for (size_t i = 0; i < tails.size(); ++i)
        matches[i + 1] = strdup(tails[i].c_str());
    return matches;
}

std::string history_file()
{
    const char *chosen = std::getenv("C7ECTL_HISTORY");
    if (chosen != nullptr)
        return chosen;
    const char *home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) + "/.c7ectl_history" : "";
}

} // namespace

void run_prompt(session &s)
{
    prompt_session = &s;
    const interrupt_catcher catcher;
    rl_readline_name = "c7ectl";
    // Before libedit starts: the keys come through read_key, and libedit leaves SIGINT alone.
    rl_getc_function = read_key;
    rl_catch_signals = 0;
    rl_attempted_completion_function = complete;
    static char breaks[] = " \t\"';";
    rl_basic_word_break_characters = breaks;
    rl_completer_word_break_characters = breaks;
    using_history();
    stifle_history(history_lines);
    const std::string history = history_file();
    if (!history.empty())
        read_history(history.c_str());
    for (;;) {
        // A Ctrl-C pressed while the last command ran is spent.
        clear_interrupt();
        line_abandoned = false;
        char *line = readline(prompt_text);
        if (line == nullptr && line_abandoned) {
            std::fputs("^C\n", stdout);
            continue;
        }
        if (line == nullptr)
            break;
        const std::string text(line);
        std::free(line);
        if (text.find_first_not_of(" \t") != std::string::npos)
            add_history(text.c_str());
        // The prompt goes on after a failing command.
        run_line(s, text, true);
        if (s.quit)
            break;
    }
    std::fputs("\n", stdout);
    if (!history.empty())
        write_history(history.c_str());
    prompt_session = nullptr;
}

} // namespace c7ectl
