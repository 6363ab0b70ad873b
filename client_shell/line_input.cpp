/*
 * Reads requests and passwords from a std::istream one character at a time through its stream
 * buffer, and cuts each line with LineCollector. A request skips leading white space, blank lines
 * included; a password starts where the input stands. Both give kEnd only when nothing is left
 * before the line begins.
 */
#include "client_shell/line_input.h"

#include <cctype>

StreamLineInput::StreamLineInput(std::istream& in, std::ostream& prompts) : in_(in), prompts_(prompts) {}

LineStatus StreamLineInput::ReadRequest(const std::string& prompt, char* line, std::size_t capacity) {
  prompts_ << prompt << std::flush;
  std::streambuf* buf = in_.rdbuf();
  int c = buf->sgetc();
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = buf->snextc();
  if (c == std::char_traits<char>::eof()) return LineStatus::kEnd;
  return ReadRestOfLine(line, capacity);
}

LineStatus StreamLineInput::ReadPassword(const std::string& prompt, char* line, std::size_t capacity) {
  prompts_ << prompt << std::flush;
  if (in_.rdbuf()->sgetc() == std::char_traits<char>::eof()) return LineStatus::kEnd;
  return ReadRestOfLine(line, capacity);
}

LineStatus StreamLineInput::ReadRestOfLine(char* line, std::size_t capacity) {
  std::streambuf* buf = in_.rdbuf();
  LineCollector collector(line, capacity);
  // The newline is consumed but not stored, and input that ends inside a line still yields that
  // line.
  for (int c = buf->sbumpc(); c != std::char_traits<char>::eof() && c != '\n'; c = buf->sbumpc()) {
    collector.Add(static_cast<char>(c));
  }
  return collector.Finish();
}
