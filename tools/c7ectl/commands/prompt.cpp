// SPDX-License-Identifier: MIT
// The interactive prompt: the line editor module when it can be loaded (editing, history,
// completion), plain lines when not, and in both a Ctrl-C that abandons the line, not the
// session.
#include "commands/prompt.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/card.h"
#include "check/config_check.h"
#include "commands/completion.h"
#include "commands/session_status.h"
#include "host/library_config.h"
#include "host/plugin_host.h"
#include "line_editor/line_editor.h"
#include "support/interrupt.h"

namespace c7ectl {

namespace {

constexpr const char *prompt_text = "c7ectl> ";
constexpr int history_lines = 1000;

session *prompt_session = nullptr;
// The line in hand was given up to a Ctrl-C: the editor answered as at the end of input.
bool line_abandoned = false;

// The editor reads keys through here, so that a Ctrl-C ends the wait for a key: the console's
// own end of input (-1) gives up the line, and the loop below tells the two apart.
int read_key(void *)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const int ready = wait_readable(&input, 1, -1);
        if (ready < 0 && interrupted()) {
            line_abandoned = true;
            return -1;
        }
        if (ready < 0)
            return -1;
        unsigned char key = 0;
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n == 1)
            return key;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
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

size_t complete(void *, const char *text, void (*add)(void *list, const char *word), void *list)
{
    const std::string line(text);
    completion c = complete_line(line, {cell_names, enhancement_names,
                                        [] { return simple_control_names(*prompt_session); }});
    // File names here, not the editor's: libedit's own puts a blank after a directory, not a '/'.
    if (c.files) {
        std::string typed = line.substr(c.start);
        const char open = !typed.empty() && (typed[0] == '"' || typed[0] == '\'') ? typed[0] : '\0';
        if (open != '\0')
            typed.erase(0, 1);
        for (const std::string &path : file_candidates(typed))
            c.words.push_back(quote_word(path, open));
    }
    for (const std::string &word : c.words)
        add(list, word.c_str());
    return c.start;
}

std::string history_file()
{
    const char *chosen = std::getenv("C7ECTL_HISTORY");
    if (chosen != nullptr)
        return chosen;
    const char *home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) + "/.c7ectl_history" : "";
}

// The editor in the module, or nullptr with the reason. The module stays loaded to the end.
const c7ectl_line_editor *load_editor(const std::string &path, std::string &why)
{
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        why = dlerror();
        return nullptr;
    }
    const auto entry =
        reinterpret_cast<c7ectl_line_editor_entry>(dlsym(module, C7ECTL_LINE_EDITOR_ENTRY));
    if (entry == nullptr) {
        why = path + ": no " C7ECTL_LINE_EDITOR_ENTRY;
        dlclose(module);
        return nullptr;
    }
    return entry();
}

// A line as the terminal hands it over, without an editor: nullptr at the end of input.
char *read_plain_line(const char *prompt)
{
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    std::string line;
    for (;;) {
        const int key = read_key(nullptr);
        if (key < 0 && line.empty())
            return nullptr;
        if (key < 0 || key == '\n')
            break;
        line += static_cast<char>(key);
    }
    if (line_abandoned)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(line.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, line.c_str(), line.size() + 1);
    return copy;
}

} // namespace

void run_prompt(session &s, const std::string &line_editor)
{
    prompt_session = &s;
    const interrupt_catcher catcher;
    std::string why;
    const c7ectl_line_editor *editor = load_editor(line_editor, why);
    const c7ectl_line_editor_calls calls{nullptr, read_key, complete};
    const std::string history = history_file();
    if (editor != nullptr)
        editor->begin("c7ectl", &calls, history.empty() ? nullptr : history.c_str(),
                      history_lines);
    else
        std::fprintf(stderr,
                     "c7ectl: no line editor (%s): plain lines, without history or completion\n",
                     why.c_str());
    for (;;) {
        // A Ctrl-C pressed while the last command ran is spent.
        clear_interrupt();
        line_abandoned = false;
        char *line = editor != nullptr ? editor->read_line(prompt_text) : read_plain_line(prompt_text);
        if (line == nullptr && line_abandoned) {
            // Without the editor the terminal itself has echoed the ^C.
            std::fputs(editor != nullptr ? "^C\n" : "\n", stdout);
            continue;
        }
        if (line == nullptr)
            break;
        const std::string text(line);
        std::free(line);
        if (editor != nullptr && text.find_first_not_of(" \t") != std::string::npos)
            editor->remember(text.c_str());
        // The prompt goes on after a failing command.
        run_line(s, text, true);
        if (s.quit)
            break;
    }
    std::fputs("\n", stdout);
    if (editor != nullptr)
        editor->end();
    prompt_session = nullptr;
}

} // namespace c7ectl
