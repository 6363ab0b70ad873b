/*
 * Picks the pager command and sends a listing through PagedOutput. PagedOutput is a streambuf that
 * holds output back while its counted rows leave room for the result line and the prompt. Once
 * they do not, it forks the pager and writes what was held, then everything after it, into a pipe.
 * If the pager cannot be started, the held text goes to the direct stream instead. Finish, called
 * by Run and again by the destructor, writes out held text, closes the pipe, waits for the pager
 * and restores the SIGPIPE action.
 */
#include "client_shell/listing_pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTabWidth = 8;

bool IsBlank(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// Each PATH entry is tried as the shell does, with an empty entry meaning the current directory.
// The program counts as installed when dir/program is executable. An unset PATH means not
// installed.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  for (const char* start = path;;) {
    const char* end = std::strchr(start, ':');
    std::string dir(start, end == nullptr ? std::strlen(start) : static_cast<std::size_t>(end - start));
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == nullptr) return false;
    start = end + 1;
  }
}

// A failed ioctl gives rows and columns of 0, which Run and the PagedOutput constructor treat as
// unknown, so nothing is paged.
ScreenSize WindowSize(int terminal) {
  struct winsize size;
  std::memset(&size, 0, sizeof size);
  if (ioctl(terminal, TIOCGWINSZ, &size) != 0) return ScreenSize();
  return ScreenSize{size.ws_row, size.ws_col};
}

// Resetting to -1 lets Finish and SendToPager both call this without closing a descriptor twice.
void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// A set PAGER is run by /bin/sh -c, so arguments and quoting inside it work. For example,
// PAGER='more -d' gives {"/bin/sh", "-c", "more -d"}. An unset PAGER falls back to less only when
// it is installed.
PagerCommand ChoosePager(const char* pagerVariable, const std::function<bool(const std::string&)>& installed) {
  if (pagerVariable == nullptr) {
    // Quit at once when the listing fits after all, leave it on the screen
    // afterwards, and let Ctrl-C end the pager as it ends a request.
    if (installed("less")) return PagerCommand{"less", "-F", "-X", "-K"};
    return PagerCommand();
  }
  // A PAGER that is set but contains only blanks turns paging off.
  if (IsBlank(pagerVariable)) return PagerCommand();
  return PagerCommand{"/bin/sh", "-c", pagerVariable};
}

PagerCommand PagerFromEnvironment() { return ChoosePager(std::getenv("PAGER"), OnPath); }

PagedOutput::PagedOutput(std::ostream& direct, ScreenSize screen, PagerCommand pager)
    : direct_(direct), screen_(screen), pager_(std::move(pager)) {
  // With an unknown screen size or no pager, output is never held and goes straight to `direct`.
  if (screen_.rows <= 0 || screen_.columns <= 0 || pager_.empty()) mode_ = Mode::kDirect;
}

PagedOutput::~PagedOutput() { Finish(); }

std::streamsize PagedOutput::xsputn(const char* data, std::streamsize size) {
  const std::size_t length = static_cast<std::size_t>(size);
  switch (mode_) {
    case Mode::kHolding:
      held_.append(data, length);
      CountRows(data, length);
      // The listing, the result line and the next prompt must fit.
      if (rowsUsed_ > screen_.rows - 2) StartPager();
      break;
    case Mode::kDirect:
      direct_.write(data, size);
      break;
    case Mode::kPaging:
      SendToPager(data, length);
      break;
    case Mode::kDropping:
      break;
  }
  return size;
}

PagedOutput::int_type PagedOutput::overflow(int_type c) {
  // No put area is ever set, so every single-character write arrives here and takes the same path
  // as xsputn. An eof argument is answered as success without writing anything.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

// Held output waits for Finish(); direct output is flushed as asked.
int PagedOutput::sync() {
  if (mode_ == Mode::kDirect) direct_.flush();
  return 0;
}

// column_ carries the cursor position across calls. A character written past the last column first
// counts a wrap, so a line of exactly 80 characters on an 80-column screen is one row, and 81
// characters make two. A tab moves to the next multiple of 8, capped at the edge: column 13 goes
// to 16.
void PagedOutput::CountRows(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      ++rowsUsed_;
      column_ = 0;
      continue;
    }
    if (c == '\t') {  // a tab stops at the right edge; it never wraps
      column_ = std::min(screen_.columns, (column_ / kTabWidth + 1) * kTabWidth);
      continue;
    }
    if (column_ >= screen_.columns) {  // the terminal wraps the line here
      ++rowsUsed_;
      column_ = 0;
    }
    ++column_;
  }
}

void PagedOutput::StartPager() {
  // Flushing first keeps what is already on the screen ahead of the pager's output.
  direct_.flush();
  std::vector<char*> argv;
  // execvp needs non-const char pointers; these point into pager_'s strings, which stay in place
  // through the fork and exec.
  for (std::string& word : pager_) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  // The exec report pipe closes on a successful exec; an exec that fails
  // writes its errno there, and the listing then goes out directly.
  int input[2];
  int report[2];
  // O_CLOEXEC keeps the pipe ends out of the pager. The dup2 in the child makes a copy of the read
  // end without that flag, which becomes the pager's standard input.
  if (pipe2(input, O_CLOEXEC) != 0) {
    WriteHeldDirectly();
    return;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    WriteHeldDirectly();
    return;
  }
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A pager the user leaves early closes its input: that must end the
  // writing, not the client.
  sigaction(SIGPIPE, &ignore, &previousPipeAction_);
  pipeIgnored_ = true;
  const pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals and the signal mask survive exec, so the child resets both before running
    // the pager.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input[0], STDIN_FILENO);
    execvp(argv[0], argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // The parent closes the ends it does not use, so the read on the report pipe sees end of file as
  // soon as a successful exec closes the child's write end.
  close(input[0]);
  close(report[1]);
  if (pid < 0) {
    close(input[1]);
    close(report[0]);
    WriteHeldDirectly();
    return;
  }
  pagerPid_ = pid;
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  // Bytes on the report pipe mean the exec failed and the child has exited with 127. It is reaped
  // before the held text goes out directly.
  if (got > 0) {
    close(input[1]);
    WaitForPager();
    WriteHeldDirectly();
    return;
  }
  // From here on, output goes to the pager: the held text first, and then its memory is released
  // by swapping with an empty string.
  pagerInput_ = input[1];
  mode_ = Mode::kPaging;
  SendToPager(held_.data(), held_.size());
  std::string().swap(held_);
}

void PagedOutput::WriteHeldDirectly() {
  mode_ = Mode::kDirect;
  direct_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
  std::string().swap(held_);
}

void PagedOutput::SendToPager(const char* data, std::size_t size) {
  while (size > 0 && mode_ == Mode::kPaging) {
    const ssize_t written = write(pagerInput_, data, size);
    if (written < 0 && errno == EINTR) continue;  // a Ctrl-C also reaches the pager
    // Any other failure, such as EPIPE once the user has quit the pager while SIGPIPE is ignored,
    // switches to dropping, and the rest is discarded silently.
    if (written <= 0) {
      mode_ = Mode::kDropping;
      CloseQuietly(pagerInput_);
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PagedOutput::WaitForPager() {
  if (pagerPid_ > 0) {
    int status = 0;
    // waitpid is retried on EINTR, so a Ctrl-C while the pager runs does not leave it unreaped.
    while (waitpid(pagerPid_, &status, 0) < 0 && errno == EINTR) {
    }
    pagerPid_ = -1;
  }
  if (pipeIgnored_) {
    sigaction(SIGPIPE, &previousPipeAction_, nullptr);
    pipeIgnored_ = false;
  }
}

void PagedOutput::Finish() {
  // Run calls Finish and the destructor calls it again; the flag makes the second call do nothing.
  if (finished_) return;
  finished_ = true;
  // A listing that never outgrew the screen is written out only here.
  if (mode_ == Mode::kHolding) WriteHeldDirectly();
  CloseQuietly(pagerInput_);
  WaitForPager();
  direct_.flush();
}

ListingPager::ListingPager(PagerCommand command, int terminal) : command_(std::move(command)), terminal_(terminal) {}

int ListingPager::Run(std::ostream& direct, const std::function<int(std::ostream&, ConsoleStyle)>& list) const {
  const ScreenSize screen = WindowSize(terminal_);
  // Without a pager or a known height, the listing goes straight out and only the first
  // ConsoleStyle flag differs from the paged call.
  if (command_.empty() || screen.rows <= 0) return list(direct, ConsoleStyle{true, true});
  PagedOutput paged(direct, screen, command_);
  std::ostream out(&paged);
  const int code = list(out, ConsoleStyle{false, true});
  // Finishing here makes Run return only after the pager has ended.
  paged.Finish();
  return code;
}
