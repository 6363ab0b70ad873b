// The command loop: prompt, read a request line, normalise and recognise it,
// dispatch, report one line per outcome. It ends on `exit` or at the end of
// the input, and returns the process exit status: 0, or 3 when it stopped
// at a failed request because it was told to bail out. A failure with a
// code may add a short reason on the reasons stream (the standard error);
// the outcome lines themselves never change.
//
// The loop owns the criteria pair and the selection flag for its run; it
// binds the session state (CurDBcli, psswrdcli, DL, MainSelectionList) once
// when it starts and hands that binding to each request it carries out.
#ifndef RECDB_CLIENT_SHELL_COMMAND_LOOP_H_
#define RECDB_CLIENT_SHELL_COMMAND_LOOP_H_

#include <ostream>

#include "client_shell/line_input.h"
#include "client_shell/listing_pager.h"

constexpr int kBailedOutStatus = 3;

struct LoopOptions {
  // The console listing then flushes after each line, and listings and
  // DBinfo answers show control bytes visibly.
  bool outputIsTerminal = false;
  // On an interactive terminal, runs the console listings (listing_pager.h).
  const ListingPager* pager = nullptr;
  std::ostream* reasons = nullptr;  // null: no reasons
  // Stop at the first failed request: a "!:" line or an unknown request.
  bool bail = false;
};

int RunCommandLoop(LineInput& input, std::ostream& out, const LoopOptions& options);

int RunCommandLoop(LineInput& input, std::ostream& out, bool outputIsTerminal = false,
                   const ListingPager* pager = nullptr);

#endif  // RECDB_CLIENT_SHELL_COMMAND_LOOP_H_
