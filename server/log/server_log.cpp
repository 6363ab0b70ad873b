#include "server/log/server_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

bool StandardErrorIsJournal(const char* journalStream) {
  if (journalStream == nullptr) return false;
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
  struct stat status {};
  if (fstat(STDERR_FILENO, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

std::string FormatLogLine(LogLevel level, const std::string& text, bool toJournal) {
  std::string line;
  line.reserve(text.size() + 16);
  if (toJournal) {
    line += '<';
    line += static_cast<char>('0' + static_cast<int>(level));
    line += '>';
  } else {
    line += "dbserver: ";
  }
  line += text;
  line += '\n';
  return line;
}

void LogLine(LogLevel level, const std::string& text) {
  // Decided once: the service manager sets it before the process starts.
  static const bool toJournal = StandardErrorIsJournal(std::getenv("JOURNAL_STREAM"));
  const std::string line = FormatLogLine(level, text, toJournal);
  // One write per line, so lines from several threads never interleave.
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere left to report it.
  }
}
