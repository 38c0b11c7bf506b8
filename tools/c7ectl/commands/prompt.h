// SPDX-License-Identifier: MIT
// The interactive prompt: line editing, history and completion from libedit.
#ifndef C7ECTL_PROMPT_H
#define C7ECTL_PROMPT_H

#include "commands/session.h"

namespace c7ectl {

// Reads and runs lines until end of input or quit. History is kept in $C7ECTL_HISTORY, else
// ~/.c7ectl_history. Completes what the command typed takes at the cursor (see completion.h);
// Ctrl-C gives up the line being typed, Ctrl-D on an empty line ends the session as quit does.
void run_prompt(session &s);

} // namespace c7ectl

#endif
