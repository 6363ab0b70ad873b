// The request history of an interactive session, kept between runs.
//
// The lines live in readline's history list (what Up, Down and Ctrl-R walk
// through) and in ~/.dbcli_history, bounded to the last kHistoryLimit
// lines. Each remembered line is appended to the file at once, so a session
// that ends abruptly loses nothing and two sessions side by side do not
// overwrite each other. Only the request reader remembers lines: passwords
// never come here.
#ifndef RECDB_CLIENT_SHELL_REQUEST_HISTORY_H_
#define RECDB_CLIENT_SHELL_REQUEST_HISTORY_H_

#include <string>

constexpr int kHistoryLimit = 1000;

class RequestHistory {
 public:
  // Loads the file; a missing or unreadable file is an empty history.
  RequestHistory();
  ~RequestHistory();
  RequestHistory(const RequestHistory&) = delete;
  RequestHistory& operator=(const RequestHistory&) = delete;

  // Adds `line` unless it repeats the latest entry.
  void Remember(const std::string& line);

 private:
  void AppendToFile();

  std::string path_;  // empty: no home directory; the history lasts this run only
  bool warned_ = false;
};

#endif  // RECDB_CLIENT_SHELL_REQUEST_HISTORY_H_
