// SPDX-License-Identifier: MIT
// The interactive prompt, on libedit's readline interface.
#include "commands/prompt.h"

// libedit's readline.h needs FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>
#include <string>
#include <vector>

namespace c7ectl {

namespace {

constexpr const char *prompt_text = "c7ectl> ";
constexpr int history_lines = 1000;

std::vector<std::string> &candidates()
{
    static std::vector<std::string> words;
    return words;
}

// readline's generator protocol: called with state 0 first, then until it returns NULL; each
// match is a malloc'd string that readline frees.
char *next_candidate(const char *text, int state)
{
    static size_t index = 0;
    if (state == 0)
        index = 0;
    const size_t length = std::strlen(text);
    const auto &words = candidates();
    while (index < words.size()) {
        const std::string &w = words[index++];
        if (w.compare(0, length, text) == 0)
            return strdup(w.c_str());
    }
    return nullptr;
}

// The words of the command being typed, up to the cursor: after the last ';'.
std::vector<std::string> words_before(int start)
{
    std::string line(rl_line_buffer, static_cast<size_t>(start));
    const auto semicolon = line.rfind(';');
    if (semicolon != std::string::npos)
        line = line.substr(semicolon + 1);
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t begin = line.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t", begin);
        words.push_back(line.substr(begin, end - begin));
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

char **complete(const char *text, int start, int)
{
    const std::vector<std::string> before = words_before(start);
    auto &words = candidates();
    words.clear();
    if (before.empty()) {
        words = command_names();
    } else {
        const std::string usage = command_usage(before.front());
        // The argument's place in the usage text decides what fits there.
        if (usage.find("PORT") != std::string::npos && before.size() == 1)
            words = {"out", "out0", "in", "in0", "in1", "none"};
        else if (usage.find("on|off") != std::string::npos)
            words = {"on", "off"};
        else if (before.front() == "help")
            words = command_names();
        else
            return nullptr; // file names
    }
    rl_attempted_completion_over = 1;
    return rl_completion_matches(text, next_candidate);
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
    rl_readline_name = "c7ectl";
    rl_attempted_completion_function = complete;
    using_history();
    stifle_history(history_lines);
    const std::string history = history_file();
    if (!history.empty())
        read_history(history.c_str());
    for (;;) {
        char *line = readline(prompt_text);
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
}

} // namespace c7ectl
