// Paging a console listing that is taller than the screen.
//
// On an interactive terminal a `print` of many records would scroll past
// faster than anyone can read it. The listing is held back until it is
// known to be taller than the screen; then a pager process is started, is
// handed what was held back and the rest as it comes, and the client waits
// until the user leaves it. A listing that fits is written directly.
//
// The pager is what PAGER names (run by the shell); without PAGER it is
// `less`, told to quit at once on a short listing, to leave the listing on
// the screen and to quit on Ctrl-C, when it is installed; PAGER set to
// nothing (or blanks) turns paging off. A pager that cannot be started, or
// that ends before it has read everything, never stops the client: what it
// did not take is dropped, as a pager the user left early would drop it;
// a pager that cannot be run at all leaves the listing to go out directly.
#ifndef RECDB_CLIENT_SHELL_LISTING_PAGER_H_
#define RECDB_CLIENT_SHELL_LISTING_PAGER_H_

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "requanfunc/listing.h"

using PagerCommand = std::vector<std::string>;  // argv; empty: no pager

// The pager for the value of PAGER (null: the variable is unset).
// `installed` tells whether a program of that name is on the PATH.
PagerCommand ChoosePager(const char* pagerVariable, const std::function<bool(const std::string&)>& installed);
// ChoosePager for this process's environment and PATH.
PagerCommand PagerFromEnvironment();

struct ScreenSize {
  int rows = 0;  // 0: unknown
  int columns = 0;
};

// A stream buffer that holds the output back while it fits the screen
// (leaving a row for the result line and one for the next prompt) and
// turns to the pager once it does not. Finish() ends the output: it writes
// what was held back to `direct` or closes the pager's input and waits for
// the pager to end.
class PagedOutput : public std::streambuf {
 public:
  PagedOutput(std::ostream& direct, ScreenSize screen, PagerCommand pager);
  ~PagedOutput() override;
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

  void Finish();
  // True once the output has gone to a pager (or was dropped by one).
  bool Paged() const { return mode_ == Mode::kPaging || mode_ == Mode::kDropping; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  enum class Mode {
    kHolding,   // the output fits the screen so far
    kDirect,    // straight to `direct`: it will not be paged
    kPaging,    // into the pager
    kDropping,  // the pager has ended: the rest is not wanted
  };

  void CountRows(const char* data, std::size_t size);
  void StartPager();
  void WriteHeldDirectly();
  void SendToPager(const char* data, std::size_t size);
  void WaitForPager();

  std::ostream& direct_;
  ScreenSize screen_;
  PagerCommand pager_;
  std::string held_;
  int rowsUsed_ = 0;
  int column_ = 0;
  Mode mode_ = Mode::kHolding;
  int pagerInput_ = -1;
  pid_t pagerPid_ = -1;
  struct sigaction previousPipeAction_;
  bool pipeIgnored_ = false;
  bool finished_ = false;
};

// Runs console listings for an interactive session.
class ListingPager {
 public:
  // `terminal`: the descriptor whose window size counts (standard output).
  ListingPager(PagerCommand command, int terminal);

  // Calls `list` with a stream and the style to write in; the stream pages
  // when the listing is taller than the screen. Returns what `list` returns,
  // once the pager (if any) has ended.
  int Run(std::ostream& direct, const std::function<int(std::ostream&, ConsoleStyle)>& list) const;

 private:
  PagerCommand command_;
  int terminal_;
};

#endif  // RECDB_CLIENT_SHELL_LISTING_PAGER_H_
