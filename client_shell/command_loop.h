// The command loop: prompt, read a request line, normalise and recognise it,
// dispatch, report one line per outcome. It ends on `exit` or at the end of
// the input, and returns the process exit status (0).
//
// The loop owns the criteria pair and the selection flag for its run; it
// binds the session state (CurDBcli, psswrdcli, DL, MainSelectionList) once
// when it starts and hands that binding to each request it carries out.
#ifndef RECDB_CLIENT_SHELL_COMMAND_LOOP_H_
#define RECDB_CLIENT_SHELL_COMMAND_LOOP_H_

#include <ostream>

#include "client_shell/line_input.h"
#include "client_shell/listing_pager.h"

// `outputIsTerminal`: the console listing then flushes after each line and
// shows control bytes visibly. `pager`, on an interactive terminal, runs
// the console listings instead (listing_pager.h).
int RunCommandLoop(LineInput& input, std::ostream& out, bool outputIsTerminal = false,
                   const ListingPager* pager = nullptr);

#endif  // RECDB_CLIENT_SHELL_COMMAND_LOOP_H_
