// SPDX-License-Identifier: MIT
// The prompt's line editor, a module of its own linked with libedit that the prompt loads only
// when standard input is a terminal: a console that runs a script or one command maps none of
// libedit's libraries. The interface is plain C and narrow: the module knows nothing of the
// console, which hands it the keys and the completions as calls.
#ifndef C7ECTL_LINE_EDITOR_H
#define C7ECTL_LINE_EDITOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the console gives the editor.
struct c7ectl_line_editor_calls {
    void *context;
    // The next key typed, or -1 for the end of input (or a line given up: the console knows).
    int (*read_key)(void *context);
    // The candidates for the word being typed at the end of `line` (the text before the
    // cursor): add(list, word) once each; returns where that word begins in the line.
    size_t (*complete)(void *context, const char *line, void (*add)(void *list, const char *word),
                       void *list);
};

struct c7ectl_line_editor {
    // Before the first line: the program's name for the editor's settings, the calls, and the
    // history file (NULL for none) kept to at most history_lines lines.
    void (*begin)(const char *name, const struct c7ectl_line_editor_calls *calls,
                  const char *history_file, int history_lines);
    // The line typed (to be freed with free), or NULL at the end of input.
    char *(*read_line)(const char *prompt);
    // A line run, kept in the history.
    void (*remember)(const char *line);
    // After the last line: the history written back.
    void (*end)(void);
};

// The module's one entry point, found by this name.
#define C7ECTL_LINE_EDITOR_ENTRY "c7ectl_line_editor_1"
typedef const struct c7ectl_line_editor *(*c7ectl_line_editor_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
