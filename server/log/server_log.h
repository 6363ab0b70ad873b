// The server's log: one line per event on the standard error output.
//
// Lines go to whoever holds standard error: a terminal, a file, or the
// system journal when the server runs as a service. The journal is told
// apart by JOURNAL_STREAM (set by the service manager to the device and
// inode of the stream it gave us); there each line carries its syslog
// priority as a "<N>" prefix and no program name, which the journal adds
// itself. Callers never pass a password into a line.
#ifndef RECDB_SERVER_LOG_SERVER_LOG_H_
#define RECDB_SERVER_LOG_SERVER_LOG_H_

#include <string>

enum class LogLevel {
  kError = 3,
  kWarning = 4,
  kInfo = 6,
};

// Writes one line (the text must not end in a newline); safe from any
// thread: the line goes out in a single write.
void LogLine(LogLevel level, const std::string& text);

// The whole line as LogLine writes it, for the given destination.
std::string FormatLogLine(LogLevel level, const std::string& text, bool toJournal);

// True when the standard error output is the journal stream named by
// `journalStream` (the value of JOURNAL_STREAM, null when unset).
bool StandardErrorIsJournal(const char* journalStream);

#endif  // RECDB_SERVER_LOG_SERVER_LOG_H_
