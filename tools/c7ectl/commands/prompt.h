// SPDX-License-Identifier: MIT
// The interactive prompt: line editing, history and completion from libedit.
#ifndef C7ECTL_PROMPT_H
#define C7ECTL_PROMPT_H

#include "commands/session.h"

namespace c7ectl {

// Reads and runs lines until end of input or quit. History is kept in $C7ECTL_HISTORY, else
// ~/.c7ectl_history. Completes command names, port names, on/off and file names.
void run_prompt(session &s);

} // namespace c7ectl

#endif
