// Runs the command loop in-process on a given input and returns all that it
// printed: prompts, reports and listings, byte for byte. For tests that
// link client_shell.
#ifndef RECDB_TESTS_SUPPORT_LOOP_TRANSCRIPT_H_
#define RECDB_TESTS_SUPPORT_LOOP_TRANSCRIPT_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "client_shell/command_loop.h"
#include "client_shell/line_input.h"

inline std::string Transcript(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  StreamLineInput lines(in, out);
  EXPECT_EQ(RunCommandLoop(lines, out), 0);
  return out.str();
}

#endif  // RECDB_TESTS_SUPPORT_LOOP_TRANSCRIPT_H_
