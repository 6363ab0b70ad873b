// Reading a secret from the terminal: the password after `login`.
//
// The line is read with echo off, the closing newline included, so the
// caller moves to the next line itself. A Ctrl-C while it is typed cancels
// it; Ctrl-D before any character is the end of the input.
#ifndef RECDB_CLIENT_SHELL_HIDDEN_LINE_H_
#define RECDB_CLIENT_SHELL_HIDDEN_LINE_H_

#include <cstddef>

#include "client_shell/line_input.h"

// Standard input must be a terminal. Same results as LineInput::ReadPassword.
LineStatus ReadHiddenLine(char* line, std::size_t capacity);

#endif  // RECDB_CLIENT_SHELL_HIDDEN_LINE_H_
