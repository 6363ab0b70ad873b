// The number of descriptors this process holds open, for tests that check
// that no path leaves a socket behind.
#ifndef RECDB_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_
#define RECDB_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_

#include <dirent.h>

inline int CountOpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

#endif  // RECDB_TESTS_SUPPORT_OPEN_DESCRIPTORS_H_
