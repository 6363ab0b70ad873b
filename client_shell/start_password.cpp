/*
 * Loads the starting password from the first line of a password file or from the environment
 * variable, never both; a named file wins. The variable is wiped and removed as soon as it is
 * read, whichever source is used. Every temporary copy of the password is zeroed once it is stored
 * or refused. The file is checked through its open descriptor, so the checks and the read concern
 * the same file.
 */
#include "client_shell/start_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kVariable[] = "DBCLI_PASSWORD";

std::string TooLong(const std::string& where) {
  return "the password in " + where + " is longer than " + std::to_string(kPasswordSize - 1) + " characters";
}

// Reads the first line of the open file `fd` (at most the password's room
// and one byte more, to tell a long line); false on a read error.
bool ReadFirstLine(int fd, std::string& line) {
  char chunk[256];
  // The loop stops once the line reaches kPasswordSize bytes, and one read adds at most 256, so
  // the line stays below kPasswordSize + 256, the room the caller reserves; a line of
  // kPasswordSize bytes or more is later refused as too long.
  while (line.size() < kPasswordSize) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    line.append(chunk, static_cast<std::size_t>(got));
    if (line.find('\n') != std::string::npos) break;
  }
  // Without a newline, find gives npos, so all the text read stays.
  line.resize(std::min(line.find('\n'), line.size()));
  explicit_bzero(chunk, sizeof chunk);
  return true;
}

bool CheckPermissions(int fd, const std::string& path, std::string& error) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = "the password file " + path + " is not a plain file";
    return false;
  }
  // Any group or other bit refuses the file: mode 0640 fails and prints as 0640, while 0600
  // passes.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    error = "the password file " + path + " is open to group or others (mode " + mode + "); chmod 600 " + path;
    return false;
  }
  return true;
}

bool Store(std::string& text, const std::string& where, char (&password)[kPasswordSize], std::string& error) {
  const bool fits = text.size() < kPasswordSize;
  if (fits) {
    std::memset(password, 0, sizeof password);
    std::memcpy(password, text.data(), text.size());
  } else {
    error = TooLong(where);
  }
  explicit_bzero(&text[0], text.size());
  return fits;
}

bool LoadFromFile(const std::string& path, char (&password)[kPasswordSize], std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  line.reserve(kPasswordSize + 256);  // no reallocation leaves a copy behind
  bool ok = CheckPermissions(fd, path, error);
  if (ok && !ReadFirstLine(fd, line)) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    ok = false;
  }
  close(fd);
  return ok && Store(line, path, password, error);
}

}  // namespace

bool LoadStartPassword(const std::string& passwordFile, char (&password)[kPasswordSize], std::string& error) {
  const char* variable = std::getenv(kVariable);
  std::string fromVariable = variable != nullptr ? variable : "";
  const bool variableSet = variable != nullptr;
  if (variableSet) {
    explicit_bzero(const_cast<char*>(variable), fromVariable.size());
    unsetenv(kVariable);
  }
  if (!passwordFile.empty()) {
    if (!fromVariable.empty()) explicit_bzero(&fromVariable[0], fromVariable.size());
    return LoadFromFile(passwordFile, password, error);
  }
  // Neither source is given, so the password is left as it was. A variable that is set but empty
  // goes on to Store and zeroes the password.
  if (!variableSet) return true;
  return Store(fromVariable, kVariable, password, error);
}
