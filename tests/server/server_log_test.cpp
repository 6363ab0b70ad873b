// Log lines for a terminal or a file, and for the journal: the journal is
// recognised only by the device and inode it named, and its lines carry
// the syslog priority instead of the program name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "server/log/server_log.h"

namespace {

TEST(ServerLog, LineFormats) {
  struct Case {
    LogLevel level;
    bool toJournal;
    const char* line;
  };
  const Case cases[] = {
      {LogLevel::kError, false, "dbserver: the text\n"},
      {LogLevel::kInfo, false, "dbserver: the text\n"},
      {LogLevel::kError, true, "<3>the text\n"},
      {LogLevel::kWarning, true, "<4>the text\n"},
      {LogLevel::kInfo, true, "<6>the text\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogLine(c.level, "the text", c.toJournal), c.line);
}

// Points the standard error at a fresh file for the length of a test.
class StandardErrorToFile {
 public:
  StandardErrorToFile() : path_("/tmp/recdb-log-XXXXXX") {
    const int fd = mkstemp(path_.data());
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StandardErrorToFile() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    unlink(path_.c_str());
  }
  // The file as JOURNAL_STREAM would name it.
  std::string DeviceAndInode(int inodeOffset = 0) const {
    struct stat status {};
    fstat(STDERR_FILENO, &status);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + inodeOffset);
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST(ServerLog, TheJournalIsTheStreamItNamed) {
  StandardErrorToFile file;
  EXPECT_TRUE(StandardErrorIsJournal(file.DeviceAndInode().c_str()));
  const std::string otherStream = file.DeviceAndInode(1);
  const char* notTheJournal[] = {nullptr, "", "garbage", "12", otherStream.c_str()};
  for (const char* value : notTheJournal) EXPECT_FALSE(StandardErrorIsJournal(value)) << (value ? value : "unset");
}

// The only LogLine call of this program: the destination is decided once,
// at the first line.
TEST(ServerLog, LinesToTheJournalCarryTheirPriority) {
  StandardErrorToFile file;
  setenv("JOURNAL_STREAM", file.DeviceAndInode().c_str(), 1);
  LogLine(LogLevel::kInfo, "serving");
  LogLine(LogLevel::kWarning, "refused");
  LogLine(LogLevel::kError, "failed");
  unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(file.Text(), "<6>serving\n<4>refused\n<3>failed\n");
}

}  // namespace
