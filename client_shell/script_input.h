// The requests of a script: the -c requests and -f files of the command
// line, read one after another as if they were one input.
//
// Every file is opened before the first request runs, so a script with a
// missing file does nothing at all. A `login` takes its password from the
// next line, which may be the next source. The prompts go out as on piped
// input, so `dbcli -f FILE` prints exactly what `dbcli < FILE` prints.
#ifndef RECDB_CLIENT_SHELL_SCRIPT_INPUT_H_
#define RECDB_CLIENT_SHELL_SCRIPT_INPUT_H_

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client_shell/command_line.h"
#include "client_shell/line_input.h"

class ScriptLineInput : public LineInput {
 public:
  // `standardInput` serves the file name "-".
  ScriptLineInput(std::istream& standardInput, std::ostream& prompts);

  // Opens every source; false with `error` naming the file that cannot be read.
  bool Open(const std::vector<ScriptSource>& sources, std::string& error);

  LineStatus ReadRequest(const std::string& prompt, char* line, std::size_t capacity) override;
  LineStatus ReadPassword(const std::string& prompt, char* line, std::size_t capacity) override;

 private:
  struct Source {
    std::unique_ptr<std::istream> owned;  // null for the standard input
    std::unique_ptr<StreamLineInput> lines;
  };

  // Reads from the sources in turn, skipping the ended ones.
  template <typename Read>
  LineStatus ReadFromSources(const Read& read);

  std::istream& standardInput_;
  std::ostream& prompts_;
  std::vector<Source> sources_;
  std::size_t current_ = 0;
};

#endif  // RECDB_CLIENT_SHELL_SCRIPT_INPUT_H_
