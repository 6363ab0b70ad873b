/*
 * Keeps the session's request lines in readline's history list and mirrors each new one into a
 * history file in the home directory. The constructor caps the list and loads the file. Remember
 * skips an immediate repeat, adds the line, appends just that entry to the file and trims the file
 * to the cap.
 */
#include "client_shell/request_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <readline/history.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string HistoryPath() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the home directory from the password database.
  if (home == nullptr || *home == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || *home == '\0') return {};
  return std::string(home) + "/.dbcli_history";
}

// Appending needs an existing file; it is made readable by its owner only.
bool EnsureFileExists(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

RequestHistory::RequestHistory() : path_(HistoryPath()) {
  using_history();
  stifle_history(kHistoryLimit);
  if (!path_.empty()) read_history(path_.c_str());
}

RequestHistory::~RequestHistory() { clear_history(); }

void RequestHistory::Remember(const std::string& line) {
  // history_base + history_length - 1 addresses the newest entry; on an empty history, history_get
  // gives null.
  const HIST_ENTRY* latest = history_get(history_base + history_length - 1);
  if (latest != nullptr && line == latest->line) return;
  add_history(line.c_str());
  if (!path_.empty()) AppendToFile();
}

void RequestHistory::AppendToFile() {
  if (EnsureFileExists(path_) && append_history(1, path_.c_str()) == 0) {
    // Trimming after every append keeps the file within kHistoryLimit lines even when several
    // sessions add to it.
    history_truncate_file(path_.c_str(), kHistoryLimit);
    return;
  }
  // The warning is printed once per run, not on every failing line.
  if (warned_) return;
  warned_ = true;
  std::fprintf(stderr, "!: Warning: the history file %s cannot be written; the history lasts this run only.\n",
               path_.c_str());
}
