// SPDX-License-Identifier: MIT
// The interactive prompt: line editing, history and completion from the line editor module.
#ifndef C7ECTL_PROMPT_H
#define C7ECTL_PROMPT_H

#include <string>

#include "commands/session.h"

namespace c7ectl {

// Reads and runs lines until end of input or quit. The line editor is the module at
// `line_editor` (line_editor/line_editor.h), loaded here: history is kept in $C7ECTL_HISTORY,
// else ~/.c7ectl_history, and Tab completes what the command typed takes at the cursor (see
// completion.h). Without the module the lines are read plainly, as one line on stderr says.
// Ctrl-C gives up the line being typed, Ctrl-D on an empty line ends the session as quit does.
void run_prompt(session &s, const std::string &line_editor);

} // namespace c7ectl

#endif
