// Conditions a server's child process can put itself under before it
// starts the server (see ChildSetUp): only system calls, as a child of a
// threaded test may make.
#ifndef RECDB_TESTS_E2E_CHILD_CONDITIONS_H_
#define RECDB_TESTS_E2E_CHILD_CONDITIONS_H_

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

// The user the tests become when they run as root, so that file modes
// mean what they say.
constexpr uid_t kUnprivilegedUser = 65534;

// Drops root; a no-op for a test that runs unprivileged anyway.
inline bool BecomeUnprivileged() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedUser) == 0 && setuid(kUnprivilegedUser) == 0;
}

// Hard and soft limit on open descriptors.
inline bool LimitDescriptors(rlim_t count) {
  const rlimit limit{count, count};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A set-up that mounts a private memory disk of `bytes` over `folder`,
// seen by the child alone. Needs root; the caller skips otherwise.
inline std::function<bool()> SmallDiskOver(const std::string& folder, long bytes) {
  return [folder, options = "size=" + std::to_string(bytes)] {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  };
}

#endif  // RECDB_TESTS_E2E_CHILD_CONDITIONS_H_
