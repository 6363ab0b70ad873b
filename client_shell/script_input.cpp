/*
 * Turns the command line's requests and files into a chain of StreamLineInputs read in order. Open
 * builds one per source: a request becomes a one-line string stream, a file an owned ifstream, and
 * "-" the shared standard input. Each read goes to the current source and moves past any source
 * that reports kEnd, so one source's end is not visible to the command loop.
 */
#include "client_shell/script_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

ScriptLineInput::ScriptLineInput(std::istream& standardInput, std::ostream& prompts)
    : standardInput_(standardInput), prompts_(prompts) {}

bool ScriptLineInput::Open(const std::vector<ScriptSource>& sources, std::string& error) {
  for (const ScriptSource& source : sources) {
    Source opened;
    if (source.kind == ScriptSource::Kind::kRequest) {
      // The added newline ends the request as a line of a file would.
      opened.owned = std::make_unique<std::istringstream>(source.text + "\n");
    } else if (source.text != "-") {
      auto file = std::make_unique<std::ifstream>(source.text, std::ios::binary);
      // A folder opens like a file and then reads as empty: say so instead.
      struct stat status {};
      // errno is set by hand so the message below names a directory rather than a generic error.
      if (file->is_open() && stat(source.text.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) errno = EISDIR;
      if (!file->is_open() || S_ISDIR(status.st_mode)) {
        error = "cannot read " + source.text + ": " + std::strerror(errno);
        return false;
      }
      opened.owned = std::move(file);
    }
    // The prompt is shown once per request here, never by a source.
    std::istream& in = opened.owned ? *opened.owned : standardInput_;
    opened.lines = std::make_unique<StreamLineInput>(in, prompts_);
    sources_.push_back(std::move(opened));
  }
  return true;
}

template <typename Read>
LineStatus ScriptLineInput::ReadFromSources(const Read& read) {
  // current_ only moves forward, so an ended source is never read again. kTooLong, kCancelled and
  // kOk stay with the same source.
  for (; current_ < sources_.size(); ++current_) {
    const LineStatus status = read(*sources_[current_].lines);
    if (status != LineStatus::kEnd) return status;
  }
  return LineStatus::kEnd;
}

LineStatus ScriptLineInput::ReadRequest(const std::string& prompt, char* line, std::size_t capacity) {
  prompts_ << prompt << std::flush;
  return ReadFromSources([&](StreamLineInput& lines) { return lines.ReadRequest("", line, capacity); });
}

LineStatus ScriptLineInput::ReadPassword(const std::string& prompt, char* line, std::size_t capacity) {
  prompts_ << prompt << std::flush;
  return ReadFromSources([&](StreamLineInput& lines) { return lines.ReadPassword("", line, capacity); });
}
